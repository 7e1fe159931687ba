#pragma once
#include <cstdint>

namespace orva::platform {

// A virtual device's time in whole frames at its rate: each step of milliseconds gives the
// frames it spans, carrying the fraction of a frame to the next step so that no time is lost
// to rounding however small the steps.
class FramesOfTime {
public:
    explicit FramesOfTime(int sampleRate) : rate_(sampleRate) {}

    std::int64_t Step(std::int64_t ms)
    {
        const std::int64_t thousandths = ms * rate_ + carry_;
        carry_ = thousandths % 1000;
        return thousandths / 1000;
    }

private:
    std::int64_t rate_;
    std::int64_t carry_ = 0; // thousandths of a frame not yet given
};

} // namespace orva::platform
