#pragma once
#include "config/Config.h"
#include "platform/FileDescriptor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orva::browser {
class AudioFileReader;
}

namespace orva::web {

// A codec WAV recording (ADPCM, A-law, mu-law, GSM ...) served as the 16-bit PCM WAV file a
// browser can play: the header, then the samples decoded by the player's reader as they are
// asked for. Its size is worked out from the file's header, so any byte range can be answered
// without decoding what comes before it. One response at a time; any thread.
class DecodedWav {
public:
    using Write = std::function<bool(const char* data, std::size_t size)>;

    // The recording open on fd decoded, or nothing when it needs no decoding (PCM, MP3 ...) or
    // cannot be read as a WAV file.
    static std::unique_ptr<DecodedWav> Open(std::shared_ptr<platform::FileDescriptor> fd);
    ~DecodedWav();
    DecodedWav(const DecodedWav&) = delete;
    DecodedWav& operator=(const DecodedWav&) = delete;

    std::uint64_t Size() const { return header_.size() + dataSize_; }
    // Writes some bytes from offset on (at most length); false when the file cannot be decoded
    // or write refused them.
    bool WriteFrom(std::uint64_t offset, std::size_t length, const Write& write);

private:
    DecodedWav(std::shared_ptr<platform::FileDescriptor> fd, const config::WaveFormatEx& pcm, std::uint64_t frames);
    // Decodes the samples from data byte `from` (a frame's first byte) into the buffer.
    void decodeAt(std::uint64_t from);

    std::shared_ptr<platform::FileDescriptor> fd_; // held while the reader reads it by name
    std::unique_ptr<browser::AudioFileReader> reader_;
    std::vector<std::uint8_t> header_;
    std::uint64_t dataSize_ = 0;
    std::uint32_t frameBytes_ = 0;
    std::uint32_t rate_ = 0;
    // The samples decoded last and where they begin; where the reader goes on from.
    std::vector<char> buffer_;
    std::uint64_t bufferStart_ = 0;
    std::uint64_t readerAt_ = 0;
};

} // namespace orva::web
