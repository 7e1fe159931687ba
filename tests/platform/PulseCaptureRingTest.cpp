// The capture ring's bookkeeping, without a sound server: what the read position says, which
// notifications a write sets, how a wrapped range is handed out, and overrun detection.
#include "platform/sound/PulseCaptureRing.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

using namespace orva::platform;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kBlock = 16;
constexpr std::uint32_t kSize = 4 * kBlock;

// A ring with one event per block end, so a test can tell which positions were passed.
struct Fixture {
    PulseCaptureRing ring{kSize, 0};
    std::array<std::unique_ptr<AutoResetEvent>, 4> events;

    Fixture()
    {
        std::vector<NotifyPosition> positions;
        for (std::uint32_t i = 0; i < 4; ++i) {
            events[i] = std::make_unique<AutoResetEvent>();
            positions.push_back({kBlock * i + kBlock - 1, events[i].get()});
        }
        EXPECT_EQ(ring.SetNotificationPositions(positions), std::error_code());
    }

    std::vector<int> passed()
    {
        std::vector<int> set;
        for (int i = 0; i < 4; ++i)
            if (events[static_cast<std::size_t>(i)]->WaitFor(0ms))
                set.push_back(i);
        return set;
    }

    void write(std::uint32_t bytes, std::uint8_t first = 0)
    {
        std::vector<std::uint8_t> data(bytes);
        std::iota(data.begin(), data.end(), first);
        ring.Write(data.data(), data.size());
    }
};

} // namespace

TEST(PulseCaptureRing, NotificationsFireOnlyForPositionsTheWritePasses)
{
    struct Case {
        std::uint32_t before; // written first (its notifications are cleared)
        std::uint32_t bytes;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {0, kBlock - 1, {}},              // one byte short of the first block end
        {0, kBlock, {0}},                 // exactly the first block
        {kBlock - 1, 1, {0}},             // the last byte of the block alone
        {0, 2 * kBlock + 3, {0, 1}},      // two blocks and a bit
        {3 * kBlock, 2 * kBlock, {0, 3}}, // wraps at the end of the ring
        {5, kSize, {0, 1, 2, 3}},         // a whole ring's worth passes every position
        {0, 3 * kSize, {0, 1, 2, 3}},     // more than the ring holds
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.before)
            f.write(c.before);
        f.passed();
        f.write(c.bytes);
        EXPECT_EQ(f.passed(), c.expected) << "before " << c.before << ", writing " << c.bytes;
        EXPECT_EQ(f.ring.ReadPosition(), (c.before + c.bytes) % kSize);
    }
}

TEST(PulseCaptureRing, WrappedRangeComesInTwoRegionsInOrder)
{
    Fixture f;
    f.write(3 * kBlock, 0);   // bytes 0..47
    f.write(2 * kBlock, 100); // 100..131, the last 16 land at the start of the ring
    void* p1;
    void* p2;
    std::uint32_t n1;
    std::uint32_t n2;
    ASSERT_EQ(f.ring.Lock(3 * kBlock, 2 * kBlock, p1, n1, p2, n2), std::error_code());
    ASSERT_EQ(n1, kBlock);
    ASSERT_EQ(n2, kBlock);
    std::vector<std::uint8_t> joined(static_cast<std::uint8_t*>(p1), static_cast<std::uint8_t*>(p1) + n1);
    joined.insert(joined.end(), static_cast<std::uint8_t*>(p2), static_cast<std::uint8_t*>(p2) + n2);
    std::vector<std::uint8_t> expected(2 * kBlock);
    std::iota(expected.begin(), expected.end(), std::uint8_t{100});
    EXPECT_EQ(joined, expected);
    EXPECT_EQ(f.ring.Unlock(p1, n1, p2, n2), std::error_code());
}

TEST(PulseCaptureRing, WriteLongerThanTheRingKeepsItsLastBytes)
{
    Fixture f;
    f.write(kSize + 8, 0); // bytes 0..71: 8..71 survive, the position is 8
    EXPECT_EQ(f.ring.ReadPosition(), 8u);
    void* p1;
    void* p2;
    std::uint32_t n1;
    std::uint32_t n2;
    ASSERT_EQ(f.ring.Lock(8, kSize, p1, n1, p2, n2), std::error_code());
    EXPECT_EQ(static_cast<std::uint8_t*>(p1)[0], 8);
    EXPECT_EQ(static_cast<std::uint8_t*>(p2)[7], 71);
}

TEST(PulseCaptureRing, SilenceIsWrittenForGaps)
{
    PulseCaptureRing ring(8, 0x80);
    const std::uint8_t data[4] = {1, 2, 3, 4};
    ring.Write(data, 4);
    ring.Write(nullptr, 4);
    void* p1;
    void* p2;
    std::uint32_t n1;
    std::uint32_t n2;
    ASSERT_EQ(ring.Lock(0, 8, p1, n1, p2, n2), std::error_code());
    const auto* bytes = static_cast<std::uint8_t*>(p1);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8), (std::vector<std::uint8_t>{1, 2, 3, 4, 128, 128, 128, 128}));
}

TEST(PulseCaptureRing, OverrunIsReportedOncePerEpisode)
{
    Fixture f;
    std::vector<std::uint8_t> block(kBlock);
    int reports = 0;
    for (int i = 0; i < 4; ++i)
        reports += f.ring.Write(block.data(), block.size());
    EXPECT_EQ(reports, 0) << "a full ring that was not read is not yet an overrun";
    reports += f.ring.Write(block.data(), block.size());
    reports += f.ring.Write(block.data(), block.size());
    EXPECT_EQ(reports, 1);

    // The reader catches up; the next overrun is a new episode.
    void* p1;
    void* p2;
    std::uint32_t n1;
    std::uint32_t n2;
    ASSERT_EQ(f.ring.Lock(f.ring.ReadPosition(), kSize, p1, n1, p2, n2), std::error_code());
    ASSERT_EQ(f.ring.Unlock(p1, n1, p2, n2), std::error_code());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(f.ring.Write(block.data(), block.size()));
    EXPECT_TRUE(f.ring.Write(block.data(), block.size()));
}

TEST(PulseCaptureRing, RefusesBadArguments)
{
    Fixture f;
    void* p1;
    void* p2;
    std::uint32_t n1;
    std::uint32_t n2;
    EXPECT_EQ(f.ring.Lock(kSize, 1, p1, n1, p2, n2), SoundError::InvalidArgument);
    EXPECT_EQ(f.ring.Lock(0, kSize + 1, p1, n1, p2, n2), SoundError::InvalidArgument);
    EXPECT_EQ(f.ring.Lock(0, 0, p1, n1, p2, n2), SoundError::InvalidArgument);
    std::uint8_t outside[4];
    EXPECT_EQ(f.ring.Unlock(outside, 4, nullptr, 0), SoundError::InvalidArgument);
    ASSERT_EQ(f.ring.Lock(kSize - 4, 4, p1, n1, p2, n2), std::error_code());
    EXPECT_EQ(f.ring.Unlock(p1, n1 + 1, nullptr, 0), SoundError::InvalidArgument) << "region runs past the ring";
    AutoResetEvent event;
    EXPECT_EQ(f.ring.SetNotificationPositions({{kSize, &event}}), SoundError::InvalidArgument);
    EXPECT_EQ(f.ring.SetNotificationPositions({{0, nullptr}}), SoundError::InvalidArgument);
}
