#pragma once
#include <cstdint>
#include <string>
#include <system_error>

namespace orva::compress {

// What a compressed file tells about its recording in its comments (Vorbis comments in Opus
// and FLAC): TITLE the channel, DATE the start, ENCODED_BY the recorder.
struct RecordingTags {
    std::string channelName;
    std::string startTime; // ISO 8601, local time
    std::string recorder;
};

// A compressed file written from 16-bit interleaved PCM (MP3, Ogg Opus, FLAC): what the
// compression worker needs of each, so one conversion loop serves them all.
class EncodedFileWriter {
public:
    virtual ~EncodedFileWriter() = default;

    // False when the encoder could not be set up; Encode then refuses everything.
    virtual bool IsOpen() const = 0;
    virtual const std::string& FileName() const = 0;
    // Encodes count bytes of PCM; a frame cut at the end of a chunk waits for the next call.
    // Returns the bytes written to the file, or -1 on an encoder or file error.
    virtual std::int32_t Encode(const void* data, std::uint32_t count) = 0;
    // Finishes the stream and closes the file; false when any of it did not reach the file.
    // Harmless when called again.
    virtual bool Close() = 0;
    // Why the file could not take the data; empty when the file was fine.
    virtual std::error_code FileError() const = 0;
    // The format's name as texts show it ("MP3", "Opus", "FLAC").
    virtual const char* FormatName() const = 0;
};

} // namespace orva::compress
