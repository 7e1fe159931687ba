// Live listening, per listener: the capture side's copy into the listener's ring, the listener's
// reads and its Ogg Opus encoding (LiveTap + LiveStream, as a request thread runs them), beside
// `ffmpeg -c:a libopus` encoding the same audio to Ogg Opus at the same bitrate, in the same run.
// Ten minutes of 44.1 kHz mono (a steady 440 Hz tone and pink noise, made with sox in a
// temporary folder) fed in the capture's eighth-of-a-second blocks. Prints the share of one core
// each takes to keep up with real time (goal: under 2 % per listener), then what a listener's
// waiting costs while no audio comes (its polls, over ten seconds of wall time).
// ORVA_BENCH_MINUTES changes the length.

#include "common/ChannelTypes.h"
#include "engine/LiveTap.h"
#include "web/LiveStream.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orva;

constexpr int kRate = 44100;
constexpr int kBlock = kRate / 8; // frames of one capture pass

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

std::vector<std::int16_t> ReadPcm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

struct Result {
    double cpu = 1e9; // best of three
    std::size_t bytes = 0;
};

// One listener: every pass copied into its tap (as the capture thread does), the stream asked for
// its pages every half second of audio (as the request thread does when audio waits).
Result Ours(const std::vector<std::int16_t>& pcm)
{
    Result best;
    for (int run = 0; run < 3; ++run) {
        const double before = CpuSeconds(RUSAGE_SELF);
        auto tap = std::make_shared<engine::LiveTap>(common::ChannelSide::Left, kRate, 2.0);
        web::LiveStream stream(tap);
        std::size_t bytes = 0;
        std::string pages;
        for (std::size_t at = 0; at + kBlock <= pcm.size(); at += kBlock) {
            tap->Process(pcm.data() + at, kBlock * 4, 0);
            if ((at / kBlock) % 4 == 3) {
                pages.clear();
                stream.Next(pages);
                bytes += pages.size();
            }
        }
        best.cpu = std::min(best.cpu, CpuSeconds(RUSAGE_SELF) - before);
        best.bytes = bytes;
    }
    return best;
}

Result Ffmpeg(const std::string& raw, const std::string& out, int complexity)
{
    Result best;
    for (int run = 0; run < 3; ++run) {
        const double before = CpuSeconds(RUSAGE_CHILDREN);
        if (!Run("ffmpeg -nostdin -v error -y -f s16le -ar 44100 -ac 1 -i " + raw +
                 " -c:a libopus -b:a 48k -compression_level " + std::to_string(complexity) + " -f ogg " + out))
            return {};
        best.cpu = std::min(best.cpu, CpuSeconds(RUSAGE_CHILDREN) - before);
        best.bytes = fs::file_size(out);
    }
    return best;
}

// A listener with nothing to hear: its request thread looks at the tap every 20 ms.
double IdleCpuShare()
{
    auto tap = std::make_shared<engine::LiveTap>(common::ChannelSide::Left, kRate, 2.0);
    web::LiveStream stream(tap);
    std::string pages;
    stream.Next(pages); // the headers
    const double before = CpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        pages.clear();
        stream.Next(pages);
    }
    return (CpuSeconds(RUSAGE_SELF) - before) / 10.0;
}

} // namespace

int main()
{
    const char* minutesText = std::getenv("ORVA_BENCH_MINUTES");
    const int minutes = minutesText ? std::max(1, std::atoi(minutesText)) : 10;
    const fs::path dir = fs::temp_directory_path() / ("orva-bench-live-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const double seconds = minutes * 60.0;
    std::printf("Live listening: %d minutes of 44.1 kHz mono per input, Opus 48 kbit/s\n\n", minutes);
    std::printf(
        "| Input | Ours %% of a core | ffmpeg -compression_level 5 | ffmpeg (default, 10) | Ours bytes | ffmpeg 5 "
        "bytes |\n|---|---|---|---|---|---|\n");
    const struct {
        const char* name;
        const char* synth;
    } inputs[] = {{"Tone 440 Hz", "sine 440 vol 0.5"}, {"Pink noise", "pinknoise vol 0.3"}};
    for (const auto& input : inputs) {
        const std::string raw = (dir / "in.raw").string();
        if (!Run("sox -n -r 44100 -c 1 -b 16 -e signed -t raw " + raw + " synth " + std::to_string(minutes * 60) + " " +
                 input.synth)) {
            std::fprintf(stderr, "sox failed\n");
            return 1;
        }
        const std::vector<std::int16_t> pcm = ReadPcm(raw);
        const Result ours = Ours(pcm);
        const Result tool5 = Ffmpeg(raw, (dir / "out5.ogg").string(), 5);
        const Result tool10 = Ffmpeg(raw, (dir / "out10.ogg").string(), 10);
        std::printf("| %s | %.2f | %.2f | %.2f | %zu | %zu |\n", input.name, 100 * ours.cpu / seconds,
                    100 * tool5.cpu / seconds, 100 * tool10.cpu / seconds, ours.bytes, tool5.bytes);
    }
    std::printf("\nA listener waiting with no audio: %.3f %% of a core\n", 100 * IdleCpuShare());
    fs::remove_all(dir);
    return 0;
}
