// The ring between a capture thread and one live listener: order across the wrap, and what a
// listener that fell behind gets next.
#include "engine/ListenerRing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using orva::engine::ListenerRing;

namespace {

std::vector<std::int16_t> Block(int first, int count)
{
    std::vector<std::int16_t> b(static_cast<std::size_t>(count));
    std::iota(b.begin(), b.end(), static_cast<std::int16_t>(first));
    return b;
}

std::vector<std::int16_t> PopAll(ListenerRing& ring, std::size_t max)
{
    std::vector<std::int16_t> out(max);
    out.resize(ring.Pop(out.data(), max));
    return out;
}

} // namespace

TEST(ListenerRing, KeepsTheOrderAcrossTheWrap)
{
    ListenerRing ring(10);
    int next = 0;
    std::vector<std::int16_t> heard;
    for (int round = 0; round < 7; ++round) {
        const auto block = Block(next, 4);
        ring.Push(block.data(), block.size());
        next += 4;
        const auto got = PopAll(ring, 3); // reads less than comes, the rest waits
        heard.insert(heard.end(), got.begin(), got.end());
    }
    const auto rest = PopAll(ring, 10);
    heard.insert(heard.end(), rest.begin(), rest.end());
    EXPECT_EQ(heard, Block(0, next));
    EXPECT_EQ(ring.Dropped(), 0u);
}

TEST(ListenerRing, AListenerThatFellBehindSkipsTheStaleAudioAndHearsWhatComesNext)
{
    ListenerRing ring(10);
    const auto a = Block(0, 6), b = Block(100, 6), c = Block(200, 4);
    ring.Push(a.data(), a.size());
    ring.Push(b.data(), b.size()); // does not fit: dropped, the ring overrun
    EXPECT_TRUE(PopAll(ring, 10).empty());
    EXPECT_EQ(ring.Dropped(), 12u);
    EXPECT_EQ(ring.Waiting(), 0u);
    ring.Push(c.data(), c.size());
    EXPECT_EQ(PopAll(ring, 10), c);
}
