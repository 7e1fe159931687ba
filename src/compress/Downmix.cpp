#include "compress/Downmix.h"

namespace orva::compress {

namespace {

std::int32_t Sample(const std::uint8_t* p)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

} // namespace

void Downmix(std::uint8_t* buffer, std::uint32_t& count)
{
    const std::uint32_t frames = count / 4;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::uint8_t* in = buffer + 4 * i;
        // Each side is halved (arithmetic shift, toward minus infinity) before the sum, the
        // same mono mix the capture device makes, so a channel's mono recording and a
        // downmixed stereo one agree sample for sample.
        const std::int32_t mixed = (Sample(in) >> 1) + (Sample(in + 2) >> 1);
        const auto out = static_cast<std::uint16_t>(static_cast<std::int16_t>(mixed));
        buffer[2 * i] = static_cast<std::uint8_t>(out);
        buffer[2 * i + 1] = static_cast<std::uint8_t>(out >> 8);
    }
    count = frames * 2;
}

} // namespace orva::compress
