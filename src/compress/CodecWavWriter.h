#pragma once
#include "compress/ConversionStream.h"
#include "compress/CompressionError.h"
#include "compress/RiffWriter.h"
#include "config/Config.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orva::compress {

// Writes 16-bit PCM as a RIFF WAVE file in a codec format (a format block as the settings and
// the sidecars store it). The compression worker feeds it a recording in chunks; it converts
// in steps of a tenth of a second of source audio, with buffers allocated once per file.
// Every failure is an CompressionError with code -1. Not the recording writer: that one is
// orva::engine::PcmRecordingWriter.
class CodecWavWriter {
public:
    CodecWavWriter(const config::WaveFormatEx& source, const config::FormatBlock& destination);
    // Finishes an open file (errors are swallowed here: call Close to see them).
    ~CodecWavWriter();
    CodecWavWriter(const CodecWavWriter&) = delete;
    CodecWavWriter& operator=(const CodecWavWriter&) = delete;

    // Opens the conversion stream, creates the file and writes its header. Nothing happens when
    // already open; after a failure the writer is closed and holds nothing.
    void Open(const std::string& fileName);
    // Appends PCM; returns the compressed bytes that reached the file during this call.
    std::uint32_t Write(const void* data, std::uint32_t count);
    // Converts what is still buffered, fixes the sizes and the sample count, releases
    // everything. Harmless on a closed writer.
    void Close();

    bool IsOpen() const { return open_; }

private:
    void ConvertBlock(bool final);
    void WriteHeader();
    void FinishFile();
    void Release();
    CompressionError fileError(const char* message) const;

    std::string fileName_;
    bool open_ = false;
    std::uint32_t bytesWritten_ = 0;
    config::WaveFormatEx source_;
    ConversionStream stream_;
    RiffWriter file_;
    config::FormatBlock destination_;
    std::uint32_t sourceSize_ = 0;
    std::uint32_t destinationSize_ = 0;
    std::unique_ptr<std::uint8_t[]> sourceBuffer_;
    std::unique_ptr<std::uint8_t[]> destinationBuffer_;
    std::uint32_t pending_ = 0;
    std::uint32_t sampleCount_ = 0;
    std::uint32_t flags_ = 0;
    RiffChunk riff_;
    RiffChunk fact_;
    RiffChunk data_;
};

} // namespace orva::compress
