#pragma once
#include "config/Config.h"
#include "platform/FileDescriptor.h"

#include <cstdint>
#include <string>

namespace orva::compress {

// Reads a PCM recording the way the recording writer made it: the canonical 44-byte header,
// then the samples up to the end of the file. The header's data size is not trusted, so a
// file whose header a crash left unfinished still reads completely.
//
// Only 16-bit PCM with one or two channels is accepted. Anything else (a file that has
// already been compressed, a damaged or foreign file) leaves Ok() false, because reading it
// as PCM would turn it into noise and then replace the real file with that noise.
class PcmWavReader {
public:
    explicit PcmWavReader(const std::string& path);
    ~PcmWavReader();
    PcmWavReader(const PcmWavReader&) = delete;
    PcmWavReader& operator=(const PcmWavReader&) = delete;

    bool Ok() const { return ok_; }

    // The PCM format from the header: block align and byte rate recomputed, no extra bytes.
    config::WaveFormatEx GetFormat() const { return format_; }

    // Reads up to count bytes of samples; fewer only at the end of the file, 0 there. Throws
    // std::system_error when the file cannot be read.
    std::uint32_t Read(void* buffer, std::uint32_t count);

    // Whether the file holds at least one whole sample frame after its header: a recording cut
    // before its first block has none, and there is nothing in it to compress.
    bool HasSamples() const;

    static constexpr std::uint32_t kHeaderSize = 44;

private:
    bool readHeader();

    platform::FileDescriptor fd_;
    config::WaveFormatEx format_;
    std::uint8_t header_[kHeaderSize] = {};
    bool ok_ = false;
};

} // namespace orva::compress
