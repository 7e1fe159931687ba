#include "archive/AudioFileChannels.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace orva::archive {

namespace {

// Enough for any of the headers after an ID3 tag has been skipped.
constexpr std::size_t kHead = 64 * 1024;

using Bytes = std::vector<std::uint8_t>;

bool startsWith(const Bytes& b, std::size_t at, const char* magic)
{
    const std::size_t n = std::strlen(magic);
    return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
}

std::uint32_t le32(const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

Bytes readAt(std::ifstream& in, std::uint64_t offset)
{
    Bytes bytes(kHead);
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(in ? bytes.size() : static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return bytes;
}

// RIFF chunks from the twelfth byte; the "fmt " chunk's second field.
int wavChannels(const Bytes& b)
{
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t size = le32(b, at + 4);
        if (startsWith(b, at, "fmt "))
            return at + 12 <= b.size() ? b[at + 10] | (b[at + 11] << 8) : 0;
        at += 8 + std::size_t(size) + (size & 1);
    }
    return 0;
}

// STREAMINFO is the first block: 10 bytes of block and frame sizes, then 20 bits of sample
// rate and 3 bits of channels minus one.
int flacChannels(const Bytes& b)
{
    if (b.size() < 21 || (b[4] & 0x7f) != 0)
        return 0;
    return ((b[20] >> 1) & 0x07) + 1;
}

// The first page holds the identification header alone: "OpusHead", version, channel count.
int opusChannels(const Bytes& b)
{
    if (b.size() < 27)
        return 0;
    const std::size_t packet = 27 + std::size_t(b[26]);
    return startsWith(b, packet, "OpusHead") && b.size() > packet + 9 ? b[packet + 9] : 0;
}

// The first frame header that is one (sync, a known version, layer, bit rate and sample rate);
// its channel mode 3 is mono, the others two channels.
int mp3Channels(const Bytes& b)
{
    for (std::size_t at = 0; at + 4 <= b.size(); ++at) {
        if (b[at] != 0xff || (b[at + 1] & 0xe0) != 0xe0)
            continue;
        const int version = (b[at + 1] >> 3) & 3, layer = (b[at + 1] >> 1) & 3;
        const int bitrate = b[at + 2] >> 4, rate = (b[at + 2] >> 2) & 3;
        if (version == 1 || layer == 0 || bitrate == 0x0f || rate == 3)
            continue;
        return (b[at + 3] >> 6) == 3 ? 1 : 2;
    }
    return 0;
}

// An ID3v2 tag's length, header and footer included; 0 without one.
std::uint64_t id3Length(const Bytes& b)
{
    if (!startsWith(b, 0, "ID3") || b.size() < 10)
        return 0;
    const std::uint64_t size =
        (std::uint64_t(b[6] & 0x7f) << 21) | ((b[7] & 0x7f) << 14) | ((b[8] & 0x7f) << 7) | (b[9] & 0x7f);
    return 10 + size + ((b[5] & 0x10) ? 10 : 0);
}

} // namespace

int AudioFileChannels(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 0;
    Bytes head = readAt(in, 0);
    if (startsWith(head, 0, "RIFF") && startsWith(head, 8, "WAVE"))
        return wavChannels(head);
    if (startsWith(head, 0, "fLaC"))
        return flacChannels(head);
    if (startsWith(head, 0, "OggS"))
        return opusChannels(head);
    if (const std::uint64_t tag = id3Length(head); tag > 0)
        head = readAt(in, tag);
    return mp3Channels(head);
}

} // namespace orva::archive
