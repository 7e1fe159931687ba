#pragma once
#include <cstdint>

namespace orva::compress {

// Mixes interleaved 16-bit little-endian stereo down to mono in place: each frame becomes the
// mean of its two samples, rounded towards minus infinity, packed from the start of the
// buffer. The sum is taken in 32 bits, so it cannot overflow and full-scale samples keep
// their value. A partial frame at the end is dropped. count is the byte count in and out.
void Downmix(std::uint8_t* buffer, std::uint32_t& count);

} // namespace orva::compress
