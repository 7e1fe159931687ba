/*
 * Writes a RIFF file through a buffered stdio stream and counts its own byte position in pos_.
 * CreateChunk writes a chunk's id and provisional size and records where its data begins. After
 * the data, Ascend pads the chunk to an even length and seeks back to patch the size when it
 * differs. fail keeps the first errno in error_, which Open resets.
 */
#include "compress/RiffWriter.h"

#include <cerrno>
#include <limits>

namespace orva::compress {

namespace {
constexpr std::size_t kFileBuffer = 64 * 1024;
}

RiffWriter::~RiffWriter()
{
    Close();
}

// Keeps the first cause: later failures are usually consequences of it.
bool RiffWriter::fail()
{
    if (error_ == 0)
        error_ = errno != 0 ? errno : EIO;
    return false;
}

bool RiffWriter::Open(const std::string& path)
{
    Close();
    error_ = 0;
    file_ = std::fopen(path.c_str(), "w+b");
    if (!file_)
        return fail();
    std::setvbuf(file_, nullptr, _IOFBF, kFileBuffer);
    pos_ = 0;
    return true;
}

bool RiffWriter::WriteU32(std::uint32_t v)
{
    // Bytes go out least significant first, whatever the host's byte order.
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    return Write(b, 4) == 4;
}

bool RiffWriter::CreateChunk(RiffChunk& chunk, bool riffForm)
{
    if (!file_)
        return false;
    if (riffForm)
        chunk.id = FourCC("RIFF");
    bool ok = WriteU32(chunk.id) && WriteU32(chunk.size);
    // The size field always sits 4 bytes before dataOffset, which Ascend relies on. For a RIFF
    // form, the form type counts as data.
    chunk.dataOffset = pos_;
    if (riffForm)
        ok = ok && WriteU32(chunk.formType);
    return ok;
}

bool RiffWriter::Ascend(RiffChunk& chunk)
{
    if (!file_ || pos_ < chunk.dataOffset)
        return false;
    const std::uint64_t end = pos_;
    std::uint64_t size = end - chunk.dataOffset;
    if (size > std::numeric_limits<std::uint32_t>::max())
        return false;
    bool ok = true;
    // For example, dataOffset 12 and pos_ 15 give size 3. A pad byte moves pos_ to 16, then 3 is
    // written at offset 8 and the position returns to 16.
    if (size & 1) {
        const std::uint8_t pad = 0;
        ok = Write(&pad, 1) == 1;
    }
    if (ok && size != chunk.size) {
        chunk.size = static_cast<std::uint32_t>(size);
        const std::uint64_t after = pos_;
        ok = Seek(chunk.dataOffset - 4) && WriteU32(chunk.size) && Seek(after);
    }
    return ok;
}

std::size_t RiffWriter::Write(const void* data, std::size_t n)
{
    if (!file_)
        return 0;
    const std::size_t done = std::fwrite(data, 1, n, file_);
    // Advancing by the bytes actually written keeps pos_ in step with the stream after a short
    // write.
    pos_ += done;
    if (done < n)
        fail();
    return done;
}

bool RiffWriter::Seek(std::uint64_t offset)
{
    if (!file_ || offset > std::uint64_t(std::numeric_limits<off_t>::max()))
        return false;
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0)
        return fail();
    pos_ = offset;
    return true;
}

bool RiffWriter::Close()
{
    if (!file_)
        return true;
    const bool ok = std::fclose(file_) == 0;
    // Clearing file_ before fail lets the destructor's later Close return true at once.
    file_ = nullptr;
    return ok || fail();
}

} // namespace orva::compress
