#pragma once
#include "config/Config.h"

#include <array>
#include <cstdint>
#include <string>

namespace orva::engine {

// The canonical 44-byte header of a PCM recording file: RIFF, WAVE, a 16-byte fmt chunk and
// the data chunk's head, the samples following at byte 44.
class WavHeader {
public:
    static constexpr std::size_t kSize = 44;
    using Bytes = std::array<std::uint8_t, kSize>;

    // The header for dataSize bytes of samples. Sizes beyond what the 32-bit fields can hold
    // are capped, so an oversized file still reads as far as it can.
    static Bytes Build(const config::WaveFormatEx& format, std::uint64_t dataSize);

    // The largest data size the header can promise for a block align.
    static std::uint64_t MaxDataSize(int blockAlign);
};

// Sets the RIFF and data sizes of a recording file from its real length. A file left open by
// a crash still has the sizes written when it was opened; this makes it a valid file holding
// everything that reached the disk. A partial frame at the end is cut off. Returns the data
// size now in the header. Throws std::system_error when the file cannot be read or written
// and std::runtime_error when it does not start with the canonical PCM header.
std::uint64_t PatchWavSizes(const std::string& path);

} // namespace orva::engine
