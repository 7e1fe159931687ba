/*
 * Walks the chunk list of a RIFF/WAVE file with positioned reads, for two callers.
 * RiffChunksFitFile opens a path and judges whether any chunk other than the samples chunk claims
 * more bytes than remain in the file. ReadWaveLayout reads the format and fact chunks of an
 * already open descriptor, stops at the samples chunk, and reports the format and a frame count.
 * Both start after the 12-byte header and step from chunk to chunk by 8 header bytes, the declared
 * size, and a pad byte when the size is odd. ReadAt serves both, and FramesInBlocks turns the
 * samples chunk's byte count into frames.
 */
#include "browser/playback/RiffChunkCheck.h"

#include "platform/FileDescriptor.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::browser {

namespace {

// pread may return fewer bytes than asked, so this loops until count bytes are in and retries on
// EINTR; an error or the end of the file (n == 0) gives false, and the buffer may then be partly
// written.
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

// head must hold at least 12 bytes: one of three tags at offset 0, the form type at offset 8.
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
    // A full 8-byte chunk header must lie inside the file; a failed read ends the walk, and the
    // file passes.
    while (at + chunk.size() <= fileSize && ReadAt(fd.Get(), chunk.data(), chunk.size(), at)) {
        const std::uint64_t size = platform::GetLE32(chunk.data() + 4);
        // Cannot wrap, as the loop condition keeps at + 8 within fileSize.
        const std::uint64_t room = fileSize - at - chunk.size();
        // A samples chunk that fits exactly with room to spare does not stop the walk, so chunks
        // after it, such as tags at the end, are checked too.
        if (std::memcmp(chunk.data(), "data", 4) == 0 && (size == 0 || size >= room))
            return true;
        // Example: fileSize 200, a LIST chunk at 12 claiming 0x7FFFFFFF bytes: room is 180, so the
        // file is judged damaged.
        if (std::memcmp(chunk.data(), "data", 4) != 0 && size > room)
            return false;
        // Example: size 5 advances 8 + 5 + 1 = 14 bytes. The size is at most 32 bits, so at cannot
        // overflow 64 bits.
        at += chunk.size() + size + (size & 1);
    }
    return true;
}

namespace {

// Frames in dataSize bytes of blocks: a codec with blocks of many frames names their count in
// the format's extra bytes (ADPCM, GSM); otherwise a block is one frame.
std::uint64_t FramesInBlocks(const config::WaveFormatEx& format, std::uint16_t framesPerBlock, std::uint64_t dataSize)
{
    // Guards the division below; a format with no block size yields no frames.
    if (format.blockAlign == 0)
        return 0;
    const std::uint64_t blocks = dataSize / format.blockAlign;
    // Example: blockAlign 256, dataSize 1024 gives 4 blocks; with cbSize 2 and 505 frames per
    // block that is 2020 frames.
    return format.cbSize >= 2 && framesPerBlock > 0 ? blocks * framesPerBlock : blocks;
}

} // namespace

std::optional<WaveLayout> ReadWaveLayout(int fd)
{
    struct stat st {};
    std::array<std::uint8_t, 12> head{};
    // Unlike IsRiffWave, only the "RIFF" tag is accepted here.
    if (::fstat(fd, &st) != 0 || !ReadAt(fd, head.data(), head.size(), 0) || std::memcmp(head.data(), "RIFF", 4) != 0 ||
        std::memcmp(head.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    const auto fileSize = std::uint64_t(st.st_size);
    WaveLayout layout;
    bool haveFormat = false;
    std::uint16_t framesPerBlock = 0;
    std::optional<std::uint64_t> factFrames;
    std::uint64_t at = head.size();
    // The first 8 bytes hold the chunk header, the last 4 the fact chunk's count.
    std::array<std::uint8_t, 12> chunk{};
    while (at + 8 <= fileSize && ReadAt(fd, chunk.data(), 8, at)) {
        const std::uint64_t size = platform::GetLE32(chunk.data() + 4);
        const std::uint64_t room = fileSize - at - 8;
        // A format chunk shorter than 16 bytes, or one running past the file, is skipped like any
        // other chunk.
        if (std::memcmp(chunk.data(), "fmt ", 4) == 0 && size >= 16 && size <= room) {
            // Bytes past a short chunk stay zero: no extra bytes.
            std::array<std::uint8_t, 20> bytes{};
            if (!ReadAt(fd, bytes.data(), std::min<std::uint64_t>(size, bytes.size()), at + 8))
                return std::nullopt;
            layout.format = config::ReadWaveFormat(bytes.data());
            // A later format chunk overwrites an earlier one.
            framesPerBlock = layout.format.cbSize >= 2 && size >= 20 ? platform::GetLE16(bytes.data() + 18) : 0;
            haveFormat = true;
        } else if (std::memcmp(chunk.data(), "fact", 4) == 0 && size >= 4 && size <= room &&
                   ReadAt(fd, chunk.data() + 8, 4, at + 8)) {
            // With several fact chunks before the samples, the last one counts.
            factFrames = platform::GetLE32(chunk.data() + 8);
        } else if (std::memcmp(chunk.data(), "data", 4) == 0) {
            // A samples chunk before any usable format gives nothing, as do zero channels or rate.
            if (!haveFormat || layout.format.channels == 0 || layout.format.samplesPerSec == 0)
                return std::nullopt;
            // Example: fileSize 1000, samples header at 36: room is 956, used when the size is 0
            // or above 956.
            const std::uint64_t dataSize = size == 0 || size > room ? room : size;
            const std::uint64_t inBlocks = FramesInBlocks(layout.format, framesPerBlock, dataSize);
            // A fact count beyond what the blocks can hold is not believed.
            layout.frames = factFrames && *factFrames <= inBlocks ? *factFrames : inBlocks;
            return layout;
        }
        // A chunk claiming more than room sends at past the file's end, so the loop ends and the
        // result is nothing.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

} // namespace orva::browser
