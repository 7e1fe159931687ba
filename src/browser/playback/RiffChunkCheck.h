#pragma once
#include "config/Config.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orva::browser {

// Whether a RIFF/WAVE file's chunks fit inside the file. FFmpeg's WAV reader takes the sizes of
// some chunks (LIST/INFO tags, broadcast extensions) at their word and reserves that much memory
// before it reads: a damaged 200-byte file could make the player claim gigabytes. A chunk other
// than the samples that claims more than the file holds marks the file damaged. The samples
// chunk may claim more, or nothing, as a recording left open by a crash does; the walk stops
// there, as FFmpeg's does. Files that are not RIFF/WAVE (MP3, ...) are not this check's business
// and pass.
bool RiffChunksFitFile(const std::string& path);

// What a RIFF/WAVE file's header says of its samples, without decoding them.
struct WaveLayout {
    config::WaveFormatEx format;
    std::uint64_t frames = 0; // the "fact" chunk's count, else what the blocks hold
};

// The layout of the RIFF/WAVE file open on fd; nothing when it is none or its format or samples
// chunk is missing. A samples chunk that claims more than the file holds (a file left open by a
// crash) counts what is there.
std::optional<WaveLayout> ReadWaveLayout(int fd);

} // namespace orva::browser
