#include "platform/sound/CaptureTimeline.h"

#include <cstdlib>

namespace orva::platform {

namespace {

// Tick readings wobble by a millisecond or two with the scheduler; a new point is kept only
// when the audio and the tick part by more, or when the last one is this old, so slow drift
// is followed too.
constexpr std::int64_t kMaxDriftMs = 3;
constexpr int kPointsPerSecond = 8;

} // namespace

CaptureTimeline::CaptureTimeline(std::uint32_t ringBytes, int bytesPerSecond)
    : ringBytes_(ringBytes)
    , bytesPerSecond_(bytesPerSecond > 0 ? bytesPerSecond : 1)
{
}

std::int64_t CaptureTimeline::tickOf(const Point& p, std::uint64_t position) const
{
    const auto bytes = static_cast<std::int64_t>(position - p.position);
    return p.tickMs + bytes * 1000 / bytesPerSecond_;
}

void CaptureTimeline::Wrote(std::uint64_t bytes, std::int64_t firstTickMs)
{
    if (bytes == 0)
        return;
    std::lock_guard lock(mutex_);
    bool keep = count_ == 0;
    if (!keep) {
        const Point& last = points_[(next_ + kPoints - 1) % kPoints];
        keep = std::llabs(tickOf(last, written_) - firstTickMs) > kMaxDriftMs ||
               written_ - last.position >= static_cast<std::uint64_t>(bytesPerSecond_ / kPointsPerSecond);
    }
    if (keep) {
        points_[next_] = {written_, firstTickMs};
        next_ = (next_ + 1) % kPoints;
        if (count_ < kPoints)
            ++count_;
    }
    written_ += bytes;
}

bool CaptureTimeline::NextTick(std::int64_t& tickMs) const
{
    std::lock_guard lock(mutex_);
    if (count_ == 0)
        return false;
    tickMs = tickOf(points_[(next_ + kPoints - 1) % kPoints], written_);
    return true;
}

bool CaptureTimeline::TickAt(std::uint32_t offset, std::int64_t& tickMs) const
{
    std::lock_guard lock(mutex_);
    if (count_ == 0 || ringBytes_ == 0 || offset >= ringBytes_)
        return false;
    // The byte at offset is the one that many bytes behind the write position; at the write
    // position itself it is a whole ring behind.
    const std::uint64_t end = written_ % ringBytes_;
    std::uint64_t behind = (end + ringBytes_ - offset) % ringBytes_;
    if (behind == 0)
        behind = ringBytes_;
    if (behind > written_)
        return false;
    const std::uint64_t position = written_ - behind;
    // The newest point at or before the position.
    for (std::size_t i = 0; i < count_; ++i) {
        const Point& p = points_[(next_ + kPoints - 1 - i) % kPoints];
        if (p.position <= position) {
            tickMs = tickOf(p, position);
            return true;
        }
    }
    return false;
}

} // namespace orva::platform
