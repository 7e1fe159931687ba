/*
 * Estimates how much audio a growing WAV file holds from its size and the byte rate in its
 * fixed-size header, returning 0 for anything it cannot read as such a file.
 */
#include "browser/RecordedLength.h"

#include "engine/WavHeader.h"
#include "platform/FileDescriptor.h"
#include "platform/LittleEndian.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::browser {

double RecordedSeconds(const std::string& audioPath)
{
    // Non-blocking: a sidecar may name anything, and a FIFO must not hold the caller.
    const platform::FileDescriptor fd(::open(audioPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    std::array<std::uint8_t, engine::WavHeader::kSize> h{};
    if (::pread(fd.Get(), h.data(), h.size(), 0) != ssize_t(h.size()) || std::memcmp(h.data(), "RIFF", 4) != 0 ||
        std::memcmp(h.data() + 8, "WAVE", 4) != 0 || std::memcmp(h.data() + 36, "data", 4) != 0)
        return 0;
    // Byte rate and block alignment sit at offsets 28 and 32 of the canonical header.
    const std::uint32_t bytesPerSecond = platform::GetLE32(h.data() + 28);
    const std::uint16_t blockAlign = platform::GetLE16(h.data() + 32);
    if (bytesPerSecond == 0 || blockAlign == 0)
        return 0;
    const std::uint64_t data = std::uint64_t(st.st_size) - h.size();
    // Whole blocks only: 192,003 data bytes at 192,000 bytes per second with 4-byte blocks give
    // 1.0 s.
    return double(data - data % blockAlign) / bytesPerSecond;
}

} // namespace orva::browser
