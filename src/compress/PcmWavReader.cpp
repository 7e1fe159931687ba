/*
 * Opens a recording read-only, checks its first 44 bytes against the canonical 16-bit PCM layout,
 * and then hands out the bytes that follow in order. The constructor does both steps once, so ok_
 * never changes afterwards, and Read and HasSamples give nothing when it is false. Read continues
 * where the header read stopped, because the descriptor is left just past the header.
 */
#include "compress/PcmWavReader.h"

#include "platform/LittleEndian.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orva::compress {

namespace {

// Reads until count bytes or the end of the file; a short read in between is not the end.
ssize_t ReadFully(int fd, std::uint8_t* buffer, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // A zero-byte read is the end of the file: the count so far is returned, which may be
        // short of count.
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return ssize_t(done);
}

} // namespace

PcmWavReader::PcmWavReader(const std::string& path)
{
    fd_ = platform::FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ok_ = fd_.Valid() && readHeader();
}

PcmWavReader::~PcmWavReader() = default;

bool PcmWavReader::readHeader()
{
    if (ReadFully(fd_.Get(), header_, kHeaderSize) != ssize_t(kHeaderSize))
        return false;
    // The "fmt " chunk must be exactly 16 bytes, so the "data" tag sits at offset 36. The data
    // size at offset 40 is never read.
    const bool canonical = std::memcmp(header_, "RIFF", 4) == 0 && std::memcmp(header_ + 8, "WAVE", 4) == 0 &&
                           std::memcmp(header_ + 12, "fmt ", 4) == 0 && platform::GetLE32(header_ + 16) == 16 &&
                           std::memcmp(header_ + 36, "data", 4) == 0;
    const std::uint16_t tag = platform::GetLE16(header_ + 20);
    const std::uint16_t channels = platform::GetLE16(header_ + 22);
    const std::uint32_t rate = platform::GetLE32(header_ + 24);
    const std::uint16_t bits = platform::GetLE16(header_ + 34);
    if (!canonical || tag != 1 || bits != 16 || channels < 1 || channels > 2 || rate == 0)
        return false;
    format_.formatTag = 1;
    format_.channels = channels;
    format_.samplesPerSec = rate;
    format_.bitsPerSample = bits;
    // For stereo 16-bit at 44100 Hz, blockAlign is 2 * 2 = 4 and avgBytesPerSec is 44100 * 4 =
    // 176400.
    format_.blockAlign = std::uint16_t(channels * (bits / 8));
    format_.avgBytesPerSec = rate * format_.blockAlign;
    format_.cbSize = 0;
    return true;
}

std::uint32_t PcmWavReader::Read(void* buffer, std::uint32_t count)
{
    if (!ok_)
        return 0;
    const ssize_t n = ReadFully(fd_.Get(), static_cast<std::uint8_t*>(buffer), count);
    // errno is still the one the failed read in ReadFully set.
    if (n < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot read the recording");
    return std::uint32_t(n);
}

} // namespace orva::compress

namespace orva::compress {

bool PcmWavReader::HasSamples() const
{
    struct stat st {};
    if (!ok_ || ::fstat(fd_.Get(), &st) != 0)
        return false;
    // With stereo (blockAlign 4), a 47-byte file gives false and a 48-byte file gives true.
    return std::uint64_t(st.st_size) >= kHeaderSize + format_.blockAlign;
}

} // namespace orva::compress
