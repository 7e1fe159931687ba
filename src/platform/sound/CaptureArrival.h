#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

namespace orva::platform {

// Breaks in a capture's timeline shorter than this are the wobble of arrival times, not
// audio lost; longer ones are filled with silence by whoever keeps the audio in step with time.
inline constexpr std::int64_t kGapToleranceMs = 100;
// A break longer than this (a machine that slept, a program stopped for long) is not filled
// with silence: the recording ends before it and a new one starts after it.
inline constexpr std::int64_t kLongestFilledGapMs = 10 * 60 * 1000;

// Decides when the audio a sound server hands over was captured. Normally it was captured just
// before it arrived, running on in step with what came before. After the program was held up
// (stopped, swapped out, starved), the server hands over what it kept, faster than the audio
// runs: that audio was captured back then and runs on from the audio before the hold-up. Once
// the audio comes at its own pace again, whatever the server did not keep shows as the
// distance between where the kept audio ends and the arrival of the newest. Where the server
// dropped audio within what it hands over in a burst cannot be told; that part runs on after
// the kept audio. Pure logic on ticks, so it can be tried with simulated time.
class CaptureArrival {
public:
    // A hold-up the capture has caught up with, or audio the server lost: how long the
    // program was held up (0 when it was not), how much audio came late and was placed at its
    // capture time, and how much was lost.
    struct Break {
        std::int64_t heldUpMs = 0;
        std::int64_t lateMs = 0;
        std::int64_t lostMs = 0;
    };

    CaptureArrival(int bytesPerSecond, std::size_t fragmentBytes);

    // Capturing starts anew: the next audio is stamped by its arrival.
    void Restart();
    // Audio is waiting: readable bytes at tick nowMs, the audio before it having ended at
    // expectedMs (none at a start). Returns the capture tick of the first waiting byte and, in
    // ended, a break that is over now.
    std::int64_t FirstTick(std::int64_t nowMs, std::size_t readable, std::optional<std::int64_t> expectedMs,
                           std::optional<Break>& ended);
    // Of the waiting audio, bytes were taken; left says some had to stay waiting for room.
    void Took(std::size_t bytes, bool left);

    std::int64_t DurationMs(std::size_t bytes) const;
    // The server now hands over audio in pieces of this size: a longer piece is a longer wait
    // between arrivals, not a hold-up.
    void SetFragmentBytes(std::size_t bytes) { fragmentBytes_ = bytes > 0 ? bytes : 1; }

private:
    std::int64_t heldUpMs() const;
    bool caughtUp(std::int64_t nowMs, std::int64_t sinceLastMs, std::size_t readable);

    const int bytesPerSecond_;
    std::size_t fragmentBytes_;
    std::optional<std::int64_t> lastArrivalMs_;
    bool catchingUp_ = false;
    bool leftWaiting_ = false;
    std::optional<std::int64_t> pacedSinceMs_; // catching up, audio has come at its pace since
    std::int64_t heldUpMs_ = 0;
    std::uint64_t lateBytes_ = 0;        // taken while catching up
    std::int64_t catchingUpSinceMs_ = 0; // when catching up began
};

} // namespace orva::platform
