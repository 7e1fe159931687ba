#pragma once
#include "compress/EncodedFileWriter.h"
#include "compress/FrameCarry.h"
#include "compress/Mp3Config.h"
#include "compress/Mp3Settings.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

struct lame_global_struct;

namespace orva::compress {

// Encodes 16-bit PCM to an MP3 file with libmp3lame. The compression worker creates one per
// recording, feeds it chunks and closes it; a variable-bitrate file gets its VBR header once
// everything is written. An encoder that cannot be opened does not throw: it is reported to
// the user without holding up the worker, and IsOpen says so.
class MP3writer final : public EncodedFileWriter {
public:
    // fileName's extension becomes ".mp3". Throws std::system_error when the file cannot be
    // created.
    MP3writer(const std::string& fileName, int channels, int sampleRate, const Mp3Settings& settings);
    // Closes when the owner has not (errors then go unreported).
    ~MP3writer() override;
    MP3writer(const MP3writer&) = delete;
    MP3writer& operator=(const MP3writer&) = delete;

    bool IsOpen() const override { return isOpen_; }
    const std::string& FileName() const override { return fileName_; }
    const char* FormatName() const override { return "MP3"; }
    int LastResult() const { return result_; }
    const Mp3Config& Config() const { return config_; }

    // Encodes the whole frames of interleaved PCM in count bytes; the bytes of a frame cut at the
    // end of a chunk wait for the next call (a frame still incomplete at Close is completed with
    // silence). Returns the bytes written to the file, or -1 when the encoder reports an error
    // (that chunk's audio is then missing).
    std::int32_t Encode(const void* data, std::uint32_t count) override;

    // Flushes the encoder, closes the file, writes the VBR header and releases the encoder.
    // False when any of the MP3 data did not reach the file. Harmless when called again.
    bool Close() override;

    // Why the file could not take the MP3 data (a full or read-only disk, an I/O error);
    // empty when the file was fine, also after an encoder error.
    std::error_code FileError() const override { return fileError_; }

private:
    bool OpenEncoder();
    bool EncodeFrames(const void* pcm, std::uint32_t frames, std::int32_t& written);
    bool encodeRun(const std::uint8_t* pcm, std::uint32_t frames, std::int32_t& written);
    int WriteOut(int bytes); // bytes that reached the file
    void WriteVbrHeader();
    bool fileFailed();

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    struct LameCloser {
        void operator()(lame_global_struct* l) const;
    };

    std::string fileName_;
    bool isOpen_ = false;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::unique_ptr<lame_global_struct, LameCloser> lame_;
    std::error_code fileError_;
    int result_ = 0;
    std::vector<std::uint8_t> output_;
    int flushBytes_ = 0;
    int chunkBytes_ = 0;
    Mp3Config config_;
    std::vector<std::int16_t> staging_;
    FrameCarry carry_{2};
    bool ok_ = true;
    bool closed_ = false;
};

} // namespace orva::compress
