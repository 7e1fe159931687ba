// The ring every capture stream keeps its audio in: the wake, the order and the capture ticks
// of what is read, the room the writer asks about, and what an overrun keeps.
#include "platform/sound/CaptureRing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace orva::platform;
using namespace std::chrono_literals;

namespace {

// 16-bit stereo at 8000 Hz (32 bytes a millisecond): a ring of 4 blocks of 4000 bytes
// (125 ms), woken once a block waits.
constexpr std::uint32_t kBlock = 4000;
constexpr std::uint32_t kRing = 4 * kBlock;
const PcmFormat kFormat{8000, 2, 16};

// Bytes numbered from first on (mod 251, so that no lap looks like another).
std::vector<std::uint8_t> numbered(std::uint64_t first, std::size_t count)
{
    std::vector<std::uint8_t> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = static_cast<std::uint8_t>((first + i) % 251);
    return v;
}

struct Ring {
    AutoResetEvent wake;
    CaptureRing ring{kFormat, CaptureStreamSetup{kRing, kBlock, &wake}};
    std::uint64_t written = 0;

    bool write(std::size_t bytes, std::int64_t tick)
    {
        const auto data = numbered(written, bytes);
        written += bytes;
        return ring.Write(data.data(), bytes, tick);
    }
};

} // namespace

TEST(CaptureRing, TheReaderIsWokenOnceABlockWaitsAndReadsInOrderAcrossTheEnd)
{
    Ring r;
    r.write(kBlock - 4, 0);
    EXPECT_FALSE(r.wake.WaitFor(0ms)) << "less than a block";
    r.write(4, 124);
    EXPECT_TRUE(r.wake.WaitFor(0ms));
    EXPECT_EQ(r.ring.Unread(), kBlock);

    std::vector<std::uint8_t> out(kRing);
    CaptureTicks ticks;
    ASSERT_EQ(r.ring.Read(out.data(), kBlock, ticks), std::error_code());
    out.resize(kBlock);
    EXPECT_EQ(out, numbered(0, kBlock));
    EXPECT_EQ(ticks.firstMs, 0);
    EXPECT_EQ(ticks.lastMs, 124);

    // Three blocks more and half of one: the read crosses the end of the ring.
    r.write(3 * kBlock + kBlock / 2, 125);
    out.resize(kRing);
    ASSERT_EQ(r.ring.Read(out.data(), 3 * kBlock + kBlock / 2, ticks), std::error_code());
    out.resize(3 * kBlock + kBlock / 2);
    EXPECT_EQ(out, numbered(kBlock, 3 * kBlock + kBlock / 2));
    EXPECT_EQ(ticks.firstMs, 125);
    EXPECT_EQ(ticks.lastMs, 125 + 437);
    EXPECT_EQ(r.ring.Unread(), 0u);
    EXPECT_EQ(r.ring.Written(), 4u * kBlock + kBlock / 2);
}

// A stretch written after a break keeps its own tick: a read across the break says so in its
// last frame's tick.
TEST(CaptureRing, ATickAfterABreakShowsInTheLastFrame)
{
    Ring r;
    r.write(kBlock / 2, 1000);
    r.write(kBlock / 2, 3000); // two seconds later, though the audio before lasted 62 ms
    std::vector<std::uint8_t> out(kBlock);
    CaptureTicks ticks;
    ASSERT_EQ(r.ring.Read(out.data(), kBlock, ticks), std::error_code());
    EXPECT_EQ(ticks.firstMs, 1000);
    EXPECT_EQ(ticks.lastMs, 3062);
    std::int64_t next = 0;
    ASSERT_TRUE(r.ring.NextTick(next));
    EXPECT_EQ(next, 3062);
}

TEST(CaptureRing, RoomIsWhatTheReaderHasNotLeftUnread)
{
    Ring r;
    EXPECT_TRUE(r.ring.HasRoom(2 * kRing)) << "nothing unread: anything is taken";
    r.write(3 * kBlock, 0);
    EXPECT_TRUE(r.ring.HasRoom(kBlock));
    EXPECT_FALSE(r.ring.HasRoom(kBlock + 4));
    r.ring.ResetUnread();
    EXPECT_EQ(r.ring.Unread(), 0u);
    EXPECT_TRUE(r.ring.HasRoom(kRing));
}

// Written without room, the oldest unread audio goes: the newest lap stays, readable in order
// with its ticks, and the overrun is reported once until the reader reads again.
TEST(CaptureRing, AnOverrunKeepsTheNewestLapAndIsReportedOnce)
{
    Ring r;
    EXPECT_FALSE(r.write(3 * kBlock, 0));
    EXPECT_TRUE(r.write(2 * kBlock, 375)) << "a block of unread audio overwritten";
    EXPECT_FALSE(r.write(kBlock, 625)) << "the same overrun goes on";
    EXPECT_EQ(r.ring.Unread(), kRing);
    std::vector<std::uint8_t> out(kRing);
    CaptureTicks ticks;
    ASSERT_EQ(r.ring.Read(out.data(), kRing, ticks), std::error_code());
    EXPECT_EQ(out, numbered(2 * kBlock, kRing));
    EXPECT_EQ(ticks.firstMs, 250);
    EXPECT_EQ(ticks.lastMs, 749);
    EXPECT_TRUE(r.write(5 * kBlock + 40, 750)) << "more than a ring in one write, after a read";
    ASSERT_EQ(r.ring.Read(out.data(), kRing, ticks), std::error_code());
    EXPECT_EQ(out, numbered(6 * kBlock + 40 + kBlock, kRing));
}

TEST(CaptureRing, BadReadsAndSetupsAreRefused)
{
    Ring r;
    r.write(kBlock, 0);
    std::vector<std::uint8_t> out(kRing);
    CaptureTicks ticks;
    EXPECT_EQ(r.ring.Read(out.data(), kBlock + 4, ticks), SoundError::InvalidArgument) << "more than waits";
    EXPECT_EQ(r.ring.Read(out.data(), 2, ticks), SoundError::InvalidArgument) << "half a frame";
    EXPECT_EQ(r.ring.Read(out.data(), 0, ticks), SoundError::InvalidArgument) << "nothing";
    EXPECT_EQ(r.ring.Unread(), kBlock) << "a refused read takes nothing";

    AutoResetEvent wake;
    const struct {
        CaptureStreamSetup setup;
        bool fits;
    } cases[] = {
        {{kRing, kBlock, &wake}, true},      {{kRing, kRing, &wake}, true},      {{kRing + 2, kBlock, &wake}, false},
        {{kRing, kBlock + 2, &wake}, false}, {{kRing, 2 * kRing, &wake}, false}, {{0, 0, &wake}, false},
        {{kRing, kBlock, nullptr}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureRing::Fits(kFormat, c.setup), c.fits) << c.setup.ringBytes << "/" << c.setup.wakeBytes;
}
