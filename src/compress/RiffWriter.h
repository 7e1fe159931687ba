#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace orva::compress {

// A four-character chunk id as it reads in a little-endian file.
constexpr std::uint32_t FourCC(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// One chunk being written: its id, the size written in its header, the form type of a RIFF
// form, and where its data starts (known once it has been created).
struct RiffChunk {
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    std::uint32_t formType = 0;
    std::uint64_t dataOffset = 0;
};

// Writes a RIFF file chunk by chunk: create a chunk (its header goes out at once with a
// provisional size), write its data, ascend out of it (the real size is patched into the
// header and an odd-sized chunk gets its pad byte). Buffered, so the many small codec outputs
// do not each cost a system call.
class RiffWriter {
public:
    RiffWriter() = default;
    ~RiffWriter();
    RiffWriter(const RiffWriter&) = delete;
    RiffWriter& operator=(const RiffWriter&) = delete;

    // Creates or truncates the file for reading and writing.
    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }

    // Writes the chunk header at the current position: id and size, plus the form type when
    // riffForm is set (the chunk id is then "RIFF"). Fills in chunk.dataOffset.
    bool CreateChunk(RiffChunk& chunk, bool riffForm);
    // Ends the chunk at the current position: pads an odd size and writes the real size into
    // the header when it differs. Fails when the chunk has grown past what 32 bits can say.
    bool Ascend(RiffChunk& chunk);

    // Returns the number of bytes written (fewer than n on failure).
    std::size_t Write(const void* data, std::size_t n);
    // Moves to an absolute offset; false on failure.
    bool Seek(std::uint64_t offset);
    std::uint64_t Position() const { return pos_; }

    // Flushes and closes; false when buffered data could not be written.
    bool Close();

    // The system's reason for the first failed open, write, seek or close (0 when none).
    int Error() const { return error_; }

private:
    bool WriteU32(std::uint32_t v);
    bool fail();

    std::FILE* file_ = nullptr;
    std::uint64_t pos_ = 0;
    int error_ = 0;
};

} // namespace orva::compress
