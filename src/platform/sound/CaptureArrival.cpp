#include "platform/sound/CaptureArrival.h"

#include <algorithm>
#include <cstdlib>

namespace orva::platform {

namespace {

// Arrival times wobble with the scheduling of the loop thread; within this much they are taken
// as the audio running on in step, beyond it as a real break (or drift) in the timing.
constexpr std::int64_t kArrivalJitterMs = 15;
// Audio comes every fragment; nothing for this long (or for two fragments, when they are longer)
// means the program was held up, and what comes next was kept by the server meanwhile.
constexpr std::int64_t kHeldUpMs = 250;
// The kept audio has all come once the audio has come at its own pace for this long (a server
// may pause briefly between the pieces of what it kept).
constexpr std::int64_t kPacedMs = 250;

} // namespace

CaptureArrival::CaptureArrival(int bytesPerSecond, std::size_t fragmentBytes)
    : bytesPerSecond_(bytesPerSecond > 0 ? bytesPerSecond : 1)
    , fragmentBytes_(fragmentBytes > 0 ? fragmentBytes : 1)
{
}

std::int64_t CaptureArrival::DurationMs(std::size_t bytes) const
{
    return static_cast<std::int64_t>(bytes) * 1000 / bytesPerSecond_;
}

std::int64_t CaptureArrival::heldUpMs() const
{
    return std::max(kHeldUpMs, 2 * DurationMs(fragmentBytes_));
}

void CaptureArrival::Restart()
{
    lastArrivalMs_.reset();
    catchingUp_ = false;
    leftWaiting_ = false;
    pacedSinceMs_.reset();
    heldUpMs_ = 0;
    lateBytes_ = 0;
}

// At its own pace, no more audio is waiting than the time since the last arrival brought (and
// a fragment or two of wobble), and none had to stay waiting for room.
bool CaptureArrival::caughtUp(std::int64_t nowMs, std::int64_t sinceLastMs, std::size_t readable)
{
    const bool paced = !leftWaiting_ && DurationMs(readable) <= sinceLastMs + 2 * DurationMs(fragmentBytes_);
    if (!paced) {
        pacedSinceMs_.reset();
        return false;
    }
    if (!pacedSinceMs_)
        pacedSinceMs_ = nowMs;
    return nowMs - *pacedSinceMs_ >= kPacedMs;
}

std::int64_t CaptureArrival::FirstTick(std::int64_t nowMs, std::size_t readable, std::optional<std::int64_t> expectedMs,
                                       std::optional<Break>& ended)
{
    ended.reset();
    // The newest byte was captured just now.
    const std::int64_t arrived = nowMs - DurationMs(readable);
    const std::int64_t sinceLastMs = lastArrivalMs_ ? nowMs - *lastArrivalMs_ : 0;
    const bool first = !lastArrivalMs_;
    lastArrivalMs_ = nowMs;
    if (!expectedMs)
        return arrived;
    if (!catchingUp_ && !first && sinceLastMs > heldUpMs()) {
        catchingUp_ = true;
        pacedSinceMs_.reset();
        heldUpMs_ = sinceLastMs;
        lateBytes_ = 0;
        catchingUpSinceMs_ = nowMs;
    } else if (catchingUp_ && caughtUp(nowMs, sinceLastMs, readable)) {
        catchingUp_ = false;
        // What came on top of the audio of the time since the hold-up ended came late.
        const std::int64_t lateMs = std::max<std::int64_t>(0, DurationMs(lateBytes_) - (nowMs - catchingUpSinceMs_));
        ended = Break{heldUpMs_, lateMs, std::max<std::int64_t>(0, arrived - *expectedMs)};
    }
    leftWaiting_ = false;
    // Audio the server kept was captured before it arrived, never after.
    if (catchingUp_)
        return std::min(*expectedMs, arrived);
    if (!ended && arrived - *expectedMs > kGapToleranceMs)
        ended = Break{0, 0, arrived - *expectedMs};
    return std::llabs(arrived - *expectedMs) <= kArrivalJitterMs ? *expectedMs : arrived;
}

void CaptureArrival::Took(std::size_t bytes, bool left)
{
    if (catchingUp_)
        lateBytes_ += bytes;
    leftWaiting_ = left;
}

} // namespace orva::platform
