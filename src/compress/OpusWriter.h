#pragma once
#include "compress/EncodedFile.h"
#include "compress/EncodedFileWriter.h"
#include "compress/FrameCarry.h"
#include "config/OutputFormat.h"

#include <vector>

struct OggOpusEnc;

namespace orva::compress {

// Encodes 16-bit PCM to an Ogg Opus file with libopusenc, which resamples any rate to Opus's
// 48 kHz itself (the file's header keeps the recording's own rate). Mono stays mono, stereo
// stereo; the bitrate is per channel. An encoder that cannot be opened does not throw: it is
// shown to the user without holding up the worker, and IsOpen says so.
class OpusWriter final : public EncodedFileWriter {
public:
    // fileName's extension becomes ".opus". Throws std::system_error when the file cannot be
    // created.
    OpusWriter(const std::string& fileName, int channels, int sampleRate, const config::OpusSettings& settings,
               const RecordingTags& tags);
    ~OpusWriter() override;
    OpusWriter(const OpusWriter&) = delete;
    OpusWriter& operator=(const OpusWriter&) = delete;

    bool IsOpen() const override { return encoder_ != nullptr; }
    const std::string& FileName() const override { return file_.Name(); }
    std::int32_t Encode(const void* data, std::uint32_t count) override;
    bool Close() override;
    std::error_code FileError() const override { return file_.Error(); }
    const char* FormatName() const override { return "Opus"; }

private:
    static int writePage(void* self, const unsigned char* data, std::int32_t length);
    static int closeFile(void* self);
    bool open(int channels, int sampleRate, const config::OpusSettings& settings, const RecordingTags& tags);
    bool encodeFrames(const std::uint8_t* pcm, std::uint32_t frames);

    EncodedFile file_;
    OggOpusEnc* encoder_ = nullptr;
    FrameCarry carry_;
    std::vector<std::int16_t> samples_;
    bool closed_ = false;
};

} // namespace orva::compress
