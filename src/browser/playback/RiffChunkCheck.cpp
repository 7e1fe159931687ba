#include "browser/playback/RiffChunkCheck.h"

#include "platform/FileDescriptor.h"
#include "platform/LittleEndian.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::browser {

namespace {

bool ReadAt(int fd, std::uint8_t* buffer, std::size_t count, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, buffer + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool IsRiffWave(const std::uint8_t* head)
{
    const bool riff =
        std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
    return riff && std::memcmp(head + 8, "WAVE", 4) == 0;
}

} // namespace

bool RiffChunksFitFile(const std::string& path)
{
    const platform::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    std::array<std::uint8_t, 12> head{};
    // What cannot be opened or is no RIFF/WAVE file is left to FFmpeg, which says why.
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !ReadAt(fd.Get(), head.data(), head.size(), 0) ||
        !IsRiffWave(head.data()))
        return true;
    const auto fileSize = std::uint64_t(st.st_size);
    std::uint64_t at = head.size();
    std::array<std::uint8_t, 8> chunk{};
    while (at + chunk.size() <= fileSize && ReadAt(fd.Get(), chunk.data(), chunk.size(), at)) {
        const std::uint64_t size = platform::GetLE32(chunk.data() + 4);
        const std::uint64_t room = fileSize - at - chunk.size();
        if (std::memcmp(chunk.data(), "data", 4) == 0 && (size == 0 || size >= room))
            return true;
        if (std::memcmp(chunk.data(), "data", 4) != 0 && size > room)
            return false;
        at += chunk.size() + size + (size & 1);
    }
    return true;
}

} // namespace orva::browser
