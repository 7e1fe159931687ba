/*
 * Builds and repairs the canonical 44-byte PCM WAV header. Build lays out the RIFF, fmt and data
 * chunks, with sizes capped so the 32-bit RIFF size cannot overflow. PatchWavSizes reopens a file
 * that starts with such a header and derives the data size from the file's length. It cuts off a
 * trailing partial frame, rewrites the two size fields and returns the size it wrote.
 */
#include "engine/WavHeader.h"

#include "platform/FileDescriptor.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orva::engine {

namespace {

bool Tag(const std::uint8_t* p, const char* tag)
{
    return std::memcmp(p, tag, 4) == 0;
}

[[noreturn]] void ThrowErrno(const std::string& what, const std::string& path)
{
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

// Accepts only the exact layout Build writes (a 16-byte fmt chunk, format tag 1, data at offset
// 36), so the size fields at 4 and 40 are where PatchSizes expects them.
bool IsCanonicalPcmHeader(const WavHeader::Bytes& h)
{
    return Tag(&h[0], "RIFF") && Tag(&h[8], "WAVE") && Tag(&h[12], "fmt ") && platform::GetLE32(&h[16]) == 16 &&
           platform::GetLE16(&h[20]) == 1 && Tag(&h[36], "data");
}

// Both fields are cut to 32 bits, so callers clamp dataSize with MaxDataSize first.
void PatchSizes(int fd, std::uint64_t dataSize, const std::string& path)
{
    std::uint8_t riff[4], data[4];
    platform::PutLE32(riff, static_cast<std::uint32_t>(dataSize + 36));
    platform::PutLE32(data, static_cast<std::uint32_t>(dataSize));
    if (::pwrite(fd, riff, 4, 4) != 4 || ::pwrite(fd, data, 4, 40) != 4)
        ThrowErrno("Cannot patch the header of", path);
}

} // namespace

// Returns the largest whole-frame size whose RIFF size (data + 36) still fits 32 bits. For
// example, blockAlign 4 rounds 4294967259 down to 4294967256, and a blockAlign of zero or less
// counts as 1.
std::uint64_t WavHeader::MaxDataSize(int blockAlign)
{
    const std::uint64_t limit = 0xFFFFFFFFull - 36;
    const std::uint64_t align = blockAlign > 0 ? static_cast<std::uint64_t>(blockAlign) : 1;
    return limit - limit % align;
}

WavHeader::Bytes WavHeader::Build(const config::WaveFormatEx& f, std::uint64_t dataSize)
{
    // Derived from bits and channels rather than taken from f; for example, 16-bit stereo gives 4.
    const std::uint16_t blockAlign = static_cast<std::uint16_t>((f.bitsPerSample / 8) * f.channels);
    dataSize = std::min(dataSize, MaxDataSize(blockAlign));
    Bytes h{};
    std::memcpy(&h[0], "RIFF", 4);
    platform::PutLE32(&h[4], static_cast<std::uint32_t>(dataSize + 36));
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    platform::PutLE32(&h[16], 16);
    platform::PutLE16(&h[20], f.formatTag);
    platform::PutLE16(&h[22], f.channels);
    platform::PutLE32(&h[24], f.samplesPerSec);
    platform::PutLE32(&h[28], f.avgBytesPerSec);
    platform::PutLE16(&h[32], blockAlign);
    platform::PutLE16(&h[34], f.bitsPerSample);
    std::memcpy(&h[36], "data", 4);
    platform::PutLE32(&h[40], static_cast<std::uint32_t>(dataSize));
    return h;
}

std::uint64_t PatchWavSizes(const std::string& path)
{
    const platform::FileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!file.Valid())
        ThrowErrno("Cannot open", path);
    const int fd = file.Get();

    WavHeader::Bytes h{};
    const ssize_t got = ::pread(fd, h.data(), h.size(), 0);
    if (got < 0)
        ThrowErrno("Cannot read", path);
    if (static_cast<std::size_t>(got) < h.size() || !IsCanonicalPcmHeader(h))
        throw std::runtime_error("Not a PCM recording file: " + path);

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        ThrowErrno("Cannot read the length of", path);
    // A zero in the header counts as 1, so the modulo below never divides by zero.
    const int blockAlign = std::max<int>(1, platform::GetLE16(&h[32]));
    // Example: a 1047-byte file with blockAlign 4 has 1003 data bytes, rounded down to 1000, and
    // the file is cut to 1044.
    std::uint64_t dataSize = static_cast<std::uint64_t>(st.st_size) - WavHeader::kSize;
    dataSize -= dataSize % static_cast<std::uint64_t>(blockAlign);
    // A half-written frame at the end would shift every later reader by a sample, so it goes;
    // whole frames always stay, even past what the header can describe.
    const off_t wholeFrames = static_cast<off_t>(WavHeader::kSize + dataSize);
    if (st.st_size > wholeFrames && ::ftruncate(fd, wholeFrames) != 0)
        ThrowErrno("Cannot cut the partial frame of", path);
    // Only the header is clamped; frames beyond 4 GiB stay in the file.
    dataSize = std::min(dataSize, WavHeader::MaxDataSize(blockAlign));
    PatchSizes(fd, dataSize, path);
    return dataSize;
}

} // namespace orva::engine
