#pragma once
#include "platform/sound/SoundError.h"

#include <cstdint>

namespace orva::platform {

// Splits bytes from offset of a ring of size bytes at base into one or two regions, the second
// when the range wraps at the end; what every ring (capture and playback, real and virtual) hands out on Lock.
inline std::error_code SplitRingRegion(std::uint8_t* base, std::uint32_t size, std::uint32_t offset,
                                       std::uint32_t bytes, void*& p1, std::uint32_t& n1, void*& p2, std::uint32_t& n2)
{
    p1 = p2 = nullptr;
    n1 = n2 = 0;
    if (offset >= size || bytes == 0 || bytes > size)
        return SoundError::InvalidArgument;
    const std::uint32_t toEnd = size - offset;
    p1 = base + offset;
    n1 = bytes < toEnd ? bytes : toEnd;
    if (bytes > n1) {
        p2 = base;
        n2 = bytes - n1;
    }
    return {};
}

// True when [p1, p1 + n1) and [p2, p2 + n2) are regions of the ring that SplitRingRegion could
// have handed out.
inline bool IsRingRegion(const std::uint8_t* base, std::uint32_t size, const void* p1, std::uint32_t n1, const void* p2,
                         std::uint32_t n2)
{
    const auto inside = [&](const void* p, std::uint32_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        return b >= base && b < base + size && n <= static_cast<std::uint32_t>(base + size - b);
    };
    if (!p1 || !inside(p1, n1))
        return false;
    return p2 == nullptr ? n2 == 0 : (p2 == base && inside(p2, n2));
}

} // namespace orva::platform
