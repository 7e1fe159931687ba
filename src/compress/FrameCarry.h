#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orva::compress {

// Cuts a byte stream of interleaved 16-bit PCM into whole frames for an encoder: the bytes of
// a frame cut at the end of one chunk wait for the next, and a frame still incomplete at the
// end is completed with silence.
class FrameCarry {
public:
    explicit FrameCarry(std::uint32_t frameBytes) : frameBytes_(frameBytes) {}

    std::uint32_t FrameBytes() const { return frameBytes_; }

    // Hands take(const std::uint8_t* frames, std::uint32_t count) every whole frame of the
    // chunk, in order; false when any call of take returned false.
    template <class Take>
    bool Feed(const std::uint8_t* in, std::uint32_t count, Take&& take)
    {
        bool ok = true;
        if (carried_ > 0) {
            const std::uint32_t need = std::min(frameBytes_ - carried_, count);
            std::memcpy(carry_ + carried_, in, need);
            carried_ += need;
            in += need;
            count -= need;
            if (carried_ < frameBytes_)
                return true;
            carried_ = 0;
            ok = take(carry_, 1u);
        }
        const std::uint32_t frames = count / frameBytes_;
        if (frames > 0)
            ok = take(in, frames) && ok;
        carried_ = count - frames * frameBytes_;
        std::memcpy(carry_, in + std::size_t(frames) * frameBytes_, carried_);
        return ok;
    }

    // The last, incomplete frame, completed with silence; true when there was none.
    template <class Take>
    bool Finish(Take&& take)
    {
        if (carried_ == 0)
            return true;
        std::memset(carry_ + carried_, 0, frameBytes_ - carried_);
        carried_ = 0;
        return take(carry_, 1u);
    }

private:
    std::uint32_t frameBytes_;
    std::uint8_t carry_[4] = {};
    std::uint32_t carried_ = 0;
};

} // namespace orva::compress
