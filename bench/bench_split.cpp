// The capture pass's split of interleaved stereo into left, right and mono with their peaks,
// side by side with memcpy of the same bytes: the split reads the data once and writes one
// and a half times as much, so it cannot beat memcpy, but it should stay within a factor of
// two of it (ratio at least 0.5) for the capture thread to keep up with many devices.
#include "engine/SplitStereo.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// One block at 44100 Hz (1/8 s), and the fifteen blocks a late pass can take at once.
constexpr int kBlockBytes = 22048;
constexpr int kLatePassBytes = 15 * kBlockBytes;

std::vector<std::int16_t> Noise(int bytes)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<std::int16_t> v(static_cast<size_t>(bytes / 2));
    for (auto& s : v)
        s = static_cast<std::int16_t>(sample(rng));
    return v;
}

void BM_Split(benchmark::State& state)
{
    const int bytes = static_cast<int>(state.range(0));
    const int frames = bytes / 4;
    const std::vector<std::int16_t> data = Noise(bytes);
    std::vector<std::int16_t> left(static_cast<size_t>(frames)), right(left.size()), mono(left.size());
    for (auto _ : state) {
        auto peaks = orva::engine::SplitStereo(data.data(), frames, left.data(), right.data(), mono.data());
        benchmark::DoNotOptimize(peaks);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}

void BM_Memcpy(benchmark::State& state)
{
    const int bytes = static_cast<int>(state.range(0));
    const std::vector<std::int16_t> data = Noise(bytes);
    std::vector<std::int16_t> copy(data.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), data.data(), static_cast<size_t>(bytes));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}

BENCHMARK(BM_Split)->Arg(kBlockBytes)->Arg(kLatePassBytes);
BENCHMARK(BM_Memcpy)->Arg(kBlockBytes)->Arg(kLatePassBytes);

// Prints the usual table and keeps each run's throughput, to compare the pairs afterwards.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                throughput[run.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> throughput;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (int bytes : {kBlockBytes, kLatePassBytes}) {
        const std::string arg = "/" + std::to_string(bytes);
        const auto split = reporter.throughput.find("BM_Split" + arg);
        const auto copy = reporter.throughput.find("BM_Memcpy" + arg);
        if (split == reporter.throughput.end() || copy == reporter.throughput.end() || copy->second <= 0)
            continue;
        const double ratio = split->second / copy->second;
        std::printf("split/memcpy throughput, %d bytes: %.2f (goal at least 0.50)%s\n", bytes, ratio,
                    ratio >= 0.5 ? "" : "  BELOW GOAL");
    }
    return 0;
}
