#pragma once
#include <cstdint>
#include <string>

struct OggOpusEnc;

namespace orva::compress {

// Encodes live 16-bit audio into an endless Ogg Opus stream held in memory, page by page, for a
// listener far away: small pages (about a tenth of a second each) so that the listener's delay
// stays short, the headers at once so that a player can begin before the first page of audio.
class OggOpusStream {
public:
    // Throws std::runtime_error when the encoder cannot be made.
    OggOpusStream(int channels, int sampleRate, int bitsPerSecondPerChannel);
    ~OggOpusStream();
    OggOpusStream(const OggOpusStream&) = delete;
    OggOpusStream& operator=(const OggOpusStream&) = delete;

    // Encodes interleaved frames; the pages finished so far (the headers first) are added to
    // out. False when the encoder fails.
    bool Write(const std::int16_t* pcm, int frames, std::string& out);

private:
    static int writePage(void* self, const unsigned char* data, std::int32_t length);
    static int closeStream(void* self);

    OggOpusEnc* encoder_ = nullptr;
    std::string* out_ = nullptr;
    std::string pending_; // pages written before a Write asked for them (the headers)
};

} // namespace orva::compress
