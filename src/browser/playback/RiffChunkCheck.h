#pragma once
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

} // namespace orva::browser
