// When audio from a sound server was captured, worked out from when it arrives: in step while
// it comes at its pace, and after the program was held up, each piece the server kept at the
// moment it was really captured, with what the server did not keep showing as a gap.
#include "platform/sound/CaptureArrival.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

using orva::platform::CaptureArrival;

namespace {

// One byte per millisecond keeps the arithmetic plain: a 25 ms fragment is 25 bytes.
constexpr int kBytesPerSecond = 1000;
constexpr std::size_t kFragment = 25;
constexpr std::size_t kRingRoom = 2000;

struct Piece {
    std::int64_t capturedMs; // when its first byte was really captured
    std::int64_t stampedMs;  // when the capture said it was
    std::int64_t takenMs;    // when the program took it
};

// A server that captures a fragment every 25 ms and keeps, while the program is held up, at
// most keptMs of the oldest audio (dropping what comes after, as a full queue does); a program
// held up from stallFromMs for stallMs whose ring takes at most two seconds per wake-up.
struct Simulation {
    std::vector<Piece> pieces;
    std::vector<CaptureArrival::Break> breaks;
    std::int64_t caughtUpMs = 0; // when the last break was over
};

Simulation simulate(std::int64_t stallFromMs, std::int64_t stallMs, std::int64_t keptMs, std::int64_t untilMs)
{
    CaptureArrival arrival(kBytesPerSecond, kFragment);
    Simulation run;
    std::deque<std::int64_t> waiting; // capture time of each waiting fragment
    std::optional<std::int64_t> next;
    for (std::int64_t now = static_cast<std::int64_t>(kFragment); now <= untilMs;
         now += static_cast<std::int64_t>(kFragment)) {
        const bool heldUp = now > stallFromMs && now < stallFromMs + stallMs;
        const std::int64_t captured = now - static_cast<std::int64_t>(kFragment);
        if (!heldUp || static_cast<std::int64_t>(waiting.size() * kFragment) < keptMs)
            waiting.push_back(captured);
        if (heldUp || waiting.empty())
            continue;
        std::optional<CaptureArrival::Break> ended;
        const std::int64_t first = arrival.FirstTick(now, waiting.size() * kFragment, next, ended);
        if (ended) {
            run.breaks.push_back(*ended);
            run.caughtUpMs = now;
        }
        const std::size_t taken = std::min(waiting.size(), kRingRoom / kFragment);
        for (std::size_t i = 0; i < taken; ++i) {
            run.pieces.push_back({waiting.front(), first + static_cast<std::int64_t>(i * kFragment), now});
            waiting.pop_front();
        }
        next = first + static_cast<std::int64_t>(taken * kFragment);
        arrival.Took(taken * kFragment, !waiting.empty());
    }
    return run;
}

} // namespace

TEST(CaptureArrival, EveryPieceTheServerKeptIsStampedWhenItWasCaptured)
{
    struct Case {
        const char* what;
        std::int64_t stallMs;
        std::int64_t keptMs;
        std::int64_t heldUpMs; // of the break reported, 0: none
        std::int64_t lostMs;
    };
    const Case cases[] = {
        {"no hold-up", 0, 0, 0, 0},
        {"held up 12 s, all of it kept", 12000, 60000, 12000, 0},
        {"held up 35 s, 24 s kept", 35000, 24000, 35000, 11000},
        {"held up 5 s, nothing kept", 5000, 0, 5000, 5000},
    };
    for (const Case& c : cases) {
        const Simulation run = simulate(10000, c.stallMs, c.keptMs, 80000);
        // Where the server dropped audio among what it hands over in a burst cannot be told:
        // the little captured after the hold-up and taken with the burst runs on after the
        // kept audio. Everything else sits exactly where it was captured.
        std::int64_t misplacedMs = 0;
        for (const Piece& p : run.pieces) {
            if (c.lostMs > 0 && p.capturedMs >= 10000 + c.stallMs - static_cast<std::int64_t>(kFragment) &&
                p.takenMs < run.caughtUpMs) {
                misplacedMs += static_cast<std::int64_t>(kFragment);
                continue;
            }
            ASSERT_EQ(p.stampedMs, p.capturedMs) << c.what << ": the piece captured at " << p.capturedMs;
        }
        EXPECT_LE(misplacedMs, 600) << c.what;
        if (c.heldUpMs == 0) {
            EXPECT_TRUE(run.breaks.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(run.breaks.size(), 1u) << c.what << ": one report per break";
        EXPECT_NEAR(run.breaks[0].heldUpMs, c.heldUpMs, 50) << c.what;
        EXPECT_NEAR(run.breaks[0].lateMs, std::min(c.keptMs, c.stallMs), 50) << c.what;
        EXPECT_NEAR(run.breaks[0].lostMs, c.lostMs, 50) << c.what;
    }
}

// A server whose fragments lengthen to half a second and shorten again (the reader switches
// as meters are watched or not): the longer waits between arrivals are no hold-up, nothing is
// reported, and every piece keeps the moment it was captured.
TEST(CaptureArrivalFragments, SwitchingBetweenShortAndLongFragmentsIsNoBreak)
{
    CaptureArrival arrival(kBytesPerSecond, kFragment);
    std::optional<std::int64_t> next;
    std::int64_t now = 0;
    const std::vector<std::pair<std::size_t, int>> phases{{25, 40}, {500, 6}, {25, 40}, {500, 6}, {50, 20}};
    for (const auto& [fragment, count] : phases) {
        arrival.SetFragmentBytes(fragment);
        for (int i = 0; i < count; ++i) {
            now += static_cast<std::int64_t>(fragment);
            const std::int64_t captured = now - static_cast<std::int64_t>(fragment);
            std::optional<CaptureArrival::Break> ended;
            const std::int64_t first = arrival.FirstTick(now + (i % 3), fragment, next, ended);
            EXPECT_FALSE(ended) << "fragment " << fragment << " ms, piece " << i << ": held up " << ended->heldUpMs
                                << " ms, lost " << ended->lostMs << " ms";
            EXPECT_EQ(first, captured) << "fragment " << fragment << " ms, piece " << i;
            arrival.Took(fragment, false);
            next = first + static_cast<std::int64_t>(fragment);
        }
    }
}

// Long fragments do not hide a real hold-up: nothing for well over two of them is one.
TEST(CaptureArrivalFragments, AHoldUpLongerThanTwoLongFragmentsIsStillTold)
{
    CaptureArrival arrival(kBytesPerSecond, kFragment);
    arrival.SetFragmentBytes(500);
    std::optional<std::int64_t> next;
    std::int64_t now = 0;
    std::vector<CaptureArrival::Break> breaks;
    const auto deliver = [&](std::int64_t at, std::size_t bytes) {
        std::optional<CaptureArrival::Break> ended;
        const std::int64_t first = arrival.FirstTick(at, bytes, next, ended);
        if (ended)
            breaks.push_back(*ended);
        arrival.Took(bytes, false);
        next = first + static_cast<std::int64_t>(bytes);
    };
    for (int i = 0; i < 4; ++i)
        deliver(now += 500, 500);
    deliver(now += 3000, 3000); // held up three seconds; the server kept it all
    for (int i = 0; i < 4; ++i)
        deliver(now += 500, 500);
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_EQ(breaks[0].heldUpMs, 3000);
    EXPECT_EQ(breaks[0].lostMs, 0);
}
