#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orva::compress {

// WAVE format tags the codec layer can write.
inline constexpr std::uint16_t kTagPcm = 0x0001;
inline constexpr std::uint16_t kTagMsAdpcm = 0x0002;
inline constexpr std::uint16_t kTagALaw = 0x0006;
inline constexpr std::uint16_t kTagMuLaw = 0x0007;
inline constexpr std::uint16_t kTagImaAdpcm = 0x0011;
inline constexpr std::uint16_t kTagGsm610 = 0x0031;
inline constexpr std::uint16_t kTagG726 = 0x0045;
inline constexpr std::uint16_t kTagG722 = 0x028F;

// What the codec layer tells about one format tag: its display name and the byte size of a
// format of that tag (the length of the "fmt " chunk a file of that tag carries). Only tags
// that this machine can actually encode are known, so a format block naming anything else is
// refused before a file is started.
struct FormatTagDetails {
    std::uint16_t Tag = 0;
    std::string Name;
    std::uint32_t FormatSize = 0;

    // The details of one tag, or nothing when the tag is unknown or has no encoder here.
    static std::optional<FormatTagDetails> Find(std::uint16_t tag);
    // Every tag that can be written here, PCM first.
    static std::vector<FormatTagDetails> All();
    // The FFmpeg codec id behind a compressed tag (0 for PCM and unknown tags).
    static int CodecId(std::uint16_t tag);
};

} // namespace orva::compress
