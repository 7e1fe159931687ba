#pragma once
#include "compress/EncodedFile.h"
#include "compress/EncodedFileWriter.h"
#include "compress/FrameCarry.h"
#include "config/OutputFormat.h"

#include <FLAC/format.h>
#include <FLAC/stream_encoder.h>

#include <memory>
#include <vector>

namespace orva::compress {

// Encodes 16-bit PCM to a FLAC file with libFLAC: lossless, at the recording's own rate and
// channels. At the close the encoder goes back to the file's start to write the length and
// the checksum of the audio. An encoder that cannot be opened does not throw: it is shown to
// the user without holding up the worker, and IsOpen says so.
class FlacWriter final : public EncodedFileWriter {
public:
    // fileName's extension becomes ".flac". Throws std::system_error when the file cannot be
    // created.
    FlacWriter(const std::string& fileName, int channels, int sampleRate, const config::FlacSettings& settings,
               const RecordingTags& tags);
    ~FlacWriter() override;
    FlacWriter(const FlacWriter&) = delete;
    FlacWriter& operator=(const FlacWriter&) = delete;

    bool IsOpen() const override { return open_; }
    const std::string& FileName() const override { return file_.Name(); }
    std::int32_t Encode(const void* data, std::uint32_t count) override;
    bool Close() override;
    std::error_code FileError() const override { return file_.Error(); }
    const char* FormatName() const override { return "FLAC"; }

private:
    struct EncoderDeleter {
        void operator()(FLAC__StreamEncoder* e) const;
    };
    struct MetadataDeleter {
        void operator()(FLAC__StreamMetadata* m) const;
    };
    bool open(int channels, int sampleRate, const config::FlacSettings& settings, const RecordingTags& tags);
    bool encodeFrames(const std::uint8_t* pcm, std::uint32_t frames);
    friend struct FlacCallbacks;

    EncodedFile file_;
    std::unique_ptr<FLAC__StreamMetadata, MetadataDeleter> comments_;
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder_;
    FrameCarry carry_;
    std::vector<std::int32_t> samples_;
    bool open_ = false;
    bool closed_ = false;
};

} // namespace orva::compress
