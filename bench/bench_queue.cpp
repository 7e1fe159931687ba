// Compression queue throughput with 1, 2 and N workers (N = the cores the machine has) on a
// backlog of recordings, as a logger finds it after a long day or a restart: 200 one-minute
// recordings of 16-bit mono at 22050 Hz, compressed to MP3 (CBR, bitrate index 5) by default.
// Prints recordings per second and the speed-up over one worker (goal: near-linear up to the
// number of cores).
//
// ORVA_BENCH_RECORDINGS changes the backlog, ORVA_BENCH_SECONDS the length of each recording,
// ORVA_BENCH_KIND=ima converts to IMA ADPCM WAV instead of MP3.

#include "compress/CodecLayer.h"
#include "compress/FormatTagDetails.h"
#include "compress/CompressionQueue.h"
#include "config/Config.h"
#include "common/EventSink.h"
#include "platform/SystemClock.h"
#include "engine/Sidecar.h"
#include "engine/WavHeader.h"
#include "engine/FileAccessMutex.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orva;
using Clock = std::chrono::steady_clock;

// Used both for the samples MakePcm writes and for the sample rate each sidecar records.
constexpr int kRate = 22050;

int EnvInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    // Falls back when the variable is unset, not a number, zero or negative. For example "0" or
    // "abc" both give the fallback.
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// The queue reports through the sink; a benchmark wants neither log lines nor message boxes.
class QuietSink final : public common::EventSink {
public:
    explicit QuietSink(const platform::Clock& clock) : EventSink(clock) {}
    void PostStatus(int, common::ChannelStatus) override {}
    void PostLog(common::LogLine) override {}
    void ShowError(const std::string& caption, const std::string& text) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    // Runs the function at once on whatever thread posts it, often a queue worker, so nothing
    // waits for a message loop.
    void Post(std::function<void()> fn) override { fn(); }
};

double CpuSeconds()
{
    // RUSAGE_SELF sums user and system time over every thread of the process, so the queue's
    // workers are included.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One recording's PCM: a tone with some noise, so the encoder has work like real speech gives it.
std::string MakePcm(int seconds)
{
    config::WaveFormatEx f;
    f.channels = 1;
    f.samplesPerSec = kRate;
    // One channel of 16-bit samples gives 2 bytes per frame, so 22050 frames a second take 44100
    // bytes.
    f.blockAlign = 2;
    f.avgBytesPerSec = kRate * 2;
    const std::size_t frames = std::size_t(kRate) * std::size_t(seconds);
    // The header is sized for the PCM that follows. For 60 s that is 1,323,000 frames, or
    // 2,646,000 bytes.
    const auto header = engine::WavHeader::Build(f, frames * 2);
    std::string bytes(header.begin(), header.end());
    bytes.resize(bytes.size() + frames * 2);
    unsigned noise = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        // A fixed-seed linear congruential step, so every run and every recording gets identical
        // samples.
        noise = noise * 1103515245u + 12345u;
        // The noise term runs from -1000 to 999 and the tone peaks at 6000, so values stay near
        // ±7000, well inside int16.
        const double v = 6000 * std::sin(2 * M_PI * 440 * double(i) / kRate) + double(int(noise >> 16) % 2000 - 1000);
        const auto s = std::int16_t(std::lround(v));
        // Bytes are written low then high, giving little-endian PCM whatever the host's byte
        // order.
        bytes[header.size() + 2 * i] = char(s & 0xFF);
        bytes[header.size() + 2 * i + 1] = char((s >> 8) & 0xFF);
    }
    return bytes;
}

struct Backlog {
    std::vector<std::string> sidecars;
};

// Every recording is a copy of the same PCM in folder/rec, with a closed sidecar for it in
// folder/data.
Backlog MakeBacklog(const std::string& folder, const std::string& pcm, int count, int seconds, bool mp3)
{
    Backlog b;
    const std::string data = folder + "/data", output = folder + "/rec";
    fs::create_directories(data);
    fs::create_directories(output);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "rec-%03d", i);
        const std::string audio = output + "/" + name + ".wav";
        std::ofstream(audio, std::ios::binary).write(pcm.data(), std::streamsize(pcm.size()));
        engine::SidecarRecord r;
        // Times are in days. i/1440 spaces recordings one minute apart, and seconds/86400 adds
        // each recording's length.
        r.startTime = 45000 + i / 1440.0;
        r.endTime = r.startTime + seconds / 86400.0;
        r.status = engine::SidecarRecord::kClosed;
        r.outputKind = mp3 ? 1 : 0;
        r.channelName = "Desk";
        r.audioPath = audio;
        r.sampleRate = kRate;
        // The sidecar always carries the standard one-channel IMA ADPCM format at kRate, whether
        // or not mp3 is set.
        r.format = *compress::CodecLayer::StandardFormat(compress::kTagImaAdpcm, 1, kRate);
        r.mp3 = {0, 0, 5, 5, 5, false};
        const std::string sidecar = engine::SidecarPathFor(audio, data);
        engine::CreateSidecar(sidecar, r);
        b.sidecars.push_back(sidecar);
    }
    return b;
}

struct Result {
    double wall = 0, cpu = 0;
    int compressed = 0;
};

Result Run(const std::string& folder, const Backlog& backlog, int workers)
{
    std::mutex m;
    std::condition_variable cv;
    int done = 0, compressed = 0;
    const std::string base = folder + "/base/";
    fs::create_directories(base);
    // Points the shared file-access mutex at the folder holding the sidecars before the queue
    // starts working on them.
    orva::engine::FileAccessMutex::Shared().SetFolder(folder + "/data");
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    {
        compress::CompressionQueue queue(base, workers);
        // Each message counts as one finished recording, but only those containing " compressed."
        // count as successes. The lock is needed because the callback can run on worker threads.
        queue.SetOnMessage([&](const std::string& message, const std::string&) {
            std::lock_guard lock(m);
            ++done;
            compressed += message.find(" compressed.") != std::string::npos;
            cv.notify_all();
        });
        for (const auto& s : backlog.sidecars)
            queue.Add(s);
        // The lock is taken after all Add calls. The predicate is checked under it, so
        // notifications sent before the wait begins are not lost.
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done == int(backlog.sidecars.size()); });
    }
    Result r;
    r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cpu = CpuSeconds() - cpu0;
    r.compressed = compressed;
    return r;
}

} // namespace

int main()
{
    const platform::SystemClock clock;
    QuietSink sink(clock);
    common::SetSink(&sink);
    const int count = EnvInt("ORVA_BENCH_RECORDINGS", 200);
    const int seconds = EnvInt("ORVA_BENCH_SECONDS", 60);
    const char* kind = std::getenv("ORVA_BENCH_KIND");
    const bool mp3 = !(kind && std::string(kind) == "ima");
    // hardware_concurrency may return 0. Then only 1 and 2 workers run; with 8 cores the counts
    // are 1, 2 and 8.
    const int cores = int(std::thread::hardware_concurrency());
    std::vector<int> counts{1, 2};
    if (cores > 2)
        counts.push_back(cores);

    const std::string pcm = MakePcm(seconds);
    // The process id keeps concurrent runs from sharing a folder.
    const std::string root = fs::temp_directory_path() / ("orva-bench-queue-" + std::to_string(::getpid()));
    std::printf("Compression queue: %d recordings of %d s, 16-bit mono %d Hz, to %s; %d cores\n", count, seconds, kRate,
                mp3 ? "MP3 CBR, bitrate index 5" : "IMA ADPCM WAV", cores);
    std::printf("%8s %10s %14s %12s %10s %9s\n", "workers", "wall s", "recordings/s", "audio x RT", "CPU s",
                "speed-up");
    double single = 0;
    for (int workers : counts) {
        const std::string folder = root + "/w" + std::to_string(workers);
        const Backlog backlog = MakeBacklog(folder, pcm, count, seconds, mp3);
        const Result r = Run(folder, backlog, workers);
        // The one-worker run comes first, so the speed-up is single/wall. For example, 40 s alone
        // against 11 s gives 3.64x.
        if (workers == 1)
            single = r.wall;
        // "audio x RT" is total audio over wall time. For example, 200 × 60 s in 40 s gives 300.
        std::printf("%8d %10.2f %14.2f %12.0f %10.2f %8.2fx%s\n", workers, r.wall, count / r.wall,
                    count * double(seconds) / r.wall, r.cpu, single / r.wall,
                    r.compressed == count ? "" : "  (some failed)");
        std::fflush(stdout);
        // Each worker count builds its own backlog, and it is removed before the next run.
        fs::remove_all(folder);
    }
    fs::remove_all(root);
    common::SetSink(nullptr);
    return 0;
}
