#pragma once
#include <array>
#include <cstdint>
#include <mutex>

namespace orva::platform {

// When the audio in a capture ring was captured. The writer says, for what it adds, the
// monotonic tick (Clock::TickMs) at which its first byte was captured; the reader asks for the
// capture tick of any byte of the last ring's worth. Only the points where the audio's own
// clock and the tick part (a start, a gap, drift) are kept, in a fixed table, so neither side
// allocates.
class CaptureTimeline {
public:
    CaptureTimeline(std::uint32_t ringBytes, int bytesPerSecond);

    // Writer side: bytes more were written to the ring, the first captured at firstTickMs.
    void Wrote(std::uint64_t bytes, std::int64_t firstTickMs);
    // The tick at which the next byte written would have been captured, had the audio gone on
    // without a break; false before anything was written.
    bool NextTick(std::int64_t& tickMs) const;

    // Reader side: the capture tick of the byte at ring offset, which must be among the last
    // ring's worth written (the read cursor of a reader that keeps up). False when that byte
    // was never written.
    bool TickAt(std::uint32_t offset, std::int64_t& tickMs) const;

private:
    struct Point {
        std::uint64_t position = 0; // bytes written before this point
        std::int64_t tickMs = 0;
    };
    static constexpr std::size_t kPoints = 256;

    std::int64_t tickOf(const Point& p, std::uint64_t position) const;

    const std::uint32_t ringBytes_;
    const int bytesPerSecond_;
    mutable std::mutex mutex_;
    std::array<Point, kPoints> points_{};
    std::size_t count_ = 0; // points kept, at most kPoints
    std::size_t next_ = 0;  // where the next point goes
    std::uint64_t written_ = 0;
};

} // namespace orva::platform
