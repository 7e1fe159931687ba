// The capture pass's split of interleaved stereo into left, right and mono with their peaks,
// side by side with memcpy reading the same source.
//
// Two memcpy yardsticks, both over the split's own input bytes:
//  - "copy same output": memcpy fills the split's three output buffers (left from the first
//    half of the source, right from the second, mono from the first again), so it writes the
//    same 1.5 bytes per input byte to the same places. This is the fair comparison; the goal
//    is a split throughput of at least half of it.
//  - "memcpy N": one memcpy of the input to a buffer of its own size. It writes a third less
//    and, for one block, keeps everything inside the first-level cache, so it is the harder
//    yardstick; it is printed for reference.
// Sizes: one block at 44100 Hz (1/8 s) and the fifteen blocks a late pass can take at once.
//
// The cases run interleaved, a short batch of each in turn (after one untimed call that brings
// its data into the cache), so a busy machine disturbs them alike; each case's best batch gives
// its throughput (the median is printed beside it). The split is checked against the plain
// loop before anything is timed.
#include "engine/SplitStereo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using orva::engine::SplitPeaks;

constexpr int kBlockBytes = 22048;
constexpr int kLatePassBytes = 15 * kBlockBytes;
constexpr int kRingBytes = 16 * kBlockBytes;
constexpr int kRounds = 3000;

enum Case { kSplit, kSplitPlain, kCopySameOutput, kMemcpy, kCases };
constexpr std::array<const char*, kCases> kCaseNames = {"split", "split, plain loop", "copy same output", "memcpy N"};

// Full-scale noise with the most negative sample sprinkled in, so every peak path is used.
std::vector<std::int16_t> Noise(int bytes)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<std::int16_t> v(static_cast<size_t>(bytes / 2));
    for (auto& s : v)
        s = static_cast<std::int16_t>(sample(rng));
    for (size_t i = 5; i < v.size(); i += 997)
        v[i] = -32768;
    return v;
}

// Shaped as a capture device keeps them: the pass's copy in a block for the whole ring, and
// three outputs of a quarter of the ring (plus one sample) each, wherever the allocator puts
// them. A pass uses the start of each.
struct Buffers {
    explicit Buffers(int bytes)
        : bytes(bytes)
        , frames(bytes / 4)
        , data(Noise(kRingBytes))
        , left(kRingBytes / 4 + 1)
        , right(left.size())
        , mono(left.size())
        , copy(data.size())
    {
    }
    int bytes;
    int frames;
    std::vector<std::int16_t> data, left, right, mono, copy;
};

// The dispatched split must give exactly what the plain loop gives, or its speed means nothing.
bool SplitMatchesPlain(Buffers& b)
{
    std::vector<std::int16_t> l(b.left.size()), r(l.size()), m(l.size());
    const SplitPeaks fast =
        orva::engine::SplitStereo(b.data.data(), b.frames, b.left.data(), b.right.data(), b.mono.data());
    const SplitPeaks plain = orva::engine::SplitStereoPlain(b.data.data(), b.frames, l.data(), r.data(), m.data());
    return fast.left == plain.left && fast.right == plain.right && fast.mono == plain.mono && l == b.left &&
           r == b.right && m == b.mono && fast.left == 32768 && fast.right == 32768;
}

void RunOnce(Case c, Buffers& b)
{
    const auto half = static_cast<size_t>(b.bytes / 2);
    switch (c) {
    case kSplit:
        benchmark::DoNotOptimize(
            orva::engine::SplitStereo(b.data.data(), b.frames, b.left.data(), b.right.data(), b.mono.data()));
        break;
    case kSplitPlain:
        benchmark::DoNotOptimize(
            orva::engine::SplitStereoPlain(b.data.data(), b.frames, b.left.data(), b.right.data(), b.mono.data()));
        break;
    case kCopySameOutput:
        std::memcpy(b.left.data(), b.data.data(), half);
        std::memcpy(b.right.data(), b.data.data() + half / 2, half);
        std::memcpy(b.mono.data(), b.data.data(), half);
        break;
    case kMemcpy: std::memcpy(b.copy.data(), b.data.data(), static_cast<size_t>(b.bytes)); break;
    case kCases: break;
    }
    benchmark::ClobberMemory();
}

// Seconds per call of each case: best and median batch.
struct Result {
    double best = 0;
    double median = 0;
};
std::map<int, std::array<Result, kCases>> g_results; // by input bytes

void BM_SplitBesideCopies(benchmark::State& state)
{
    Buffers b(static_cast<int>(state.range(0)));
    if (!SplitMatchesPlain(b)) {
        state.SkipWithError("the split differs from the plain loop");
        return;
    }
    // Batches of about 25 microseconds for the split: long against the clock's reading,
    // short against the scheduler's time slice.
    const int calls = std::max(1, 32 * kBlockBytes / b.bytes);
    std::array<std::vector<double>, kCases> batches;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        for (int c = 0; c < kCases; ++c) {
            RunOnce(Case(c), b); // untimed: each case's batch starts with its own data in cache
            const auto start = Clock::now();
            for (int i = 0; i < calls; ++i)
                RunOnce(Case(c), b);
            batches[size_t(c)].push_back(std::chrono::duration<double>(Clock::now() - start).count() / calls);
        }
        state.SetIterationTime(batches[kSplit].back() * calls);
    }
    std::array<Result, kCases> results;
    for (int c = 0; c < kCases; ++c) {
        std::vector<double>& t = batches[size_t(c)];
        std::sort(t.begin(), t.end());
        results[size_t(c)] = {t.front(), t[t.size() / 2]};
    }
    g_results[b.bytes] = results;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * calls * b.bytes);
    const auto gbps = [&](Case c) { return b.bytes / results[size_t(c)].best / 1e9; };
    state.counters["split_GBps"] = gbps(kSplit);
    state.counters["copy_GBps"] = gbps(kCopySameOutput);
    state.counters["memcpy_GBps"] = gbps(kMemcpy);
    state.counters["ratio"] = results[kCopySameOutput].best / results[kSplit].best;
}

BENCHMARK(BM_SplitBesideCopies)->Arg(kBlockBytes)->Arg(kLatePassBytes)->Iterations(kRounds)->UseManualTime();

void PrintComparison()
{
    for (const auto& [bytes, r] : g_results) {
        std::printf("\n%d input bytes (%s), throughput in input bytes, best batch (median):\n", bytes,
                    bytes == kBlockBytes ? "one block" : "a late pass of 15 blocks");
        for (int c = 0; c < kCases; ++c)
            std::printf("  %-18s %8.2f us  %6.1f GB/s (%6.1f)\n", kCaseNames[size_t(c)], r[size_t(c)].best * 1e6,
                        bytes / r[size_t(c)].best / 1e9, bytes / r[size_t(c)].median / 1e9);
        const double fair = r[kCopySameOutput].best / r[kSplit].best;
        std::printf("  split/copy-same-output ratio: %.2f (median %.2f); goal at least 0.50%s\n", fair,
                    r[kCopySameOutput].median / r[kSplit].median, fair >= 0.5 ? "" : "  BELOW GOAL");
        std::printf("  split/memcpy-N ratio:         %.2f (median %.2f), for reference\n",
                    r[kMemcpy].best / r[kSplit].best, r[kMemcpy].median / r[kSplit].median);
        std::printf("  split against the plain loop: %.2fx faster\n", r[kSplitPlain].best / r[kSplit].best);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintComparison();
    return 0;
}
