// Compression throughput, side by side with the outside tools doing the same work on the same
// recording: MP3writer against the lame program with identical settings, and the codec WAV
// writer (IMA ADPCM) against ffmpeg's adpcm_ima_wav. Prints the ratio of our throughput to
// theirs (goals: MP3 >= 0.95, IMA ADPCM >= 1.00).
//
// The recording is ten minutes of 16-bit mono at 44100 Hz made with sox in a temporary folder
// (ORVA_BENCH_MINUTES changes its length).

#include "compress/CodecLayer.h"
#include "compress/CodecWavWriter.h"
#include "compress/FormatTagDetails.h"
#include "compress/MP3writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using orva::compress::CodecLayer;
using orva::compress::Mp3Settings;

constexpr int kRate = 44100;
constexpr std::size_t kChunk = 8192; // what the compression worker reads per step

std::string g_folder;
std::string g_recording;
struct Times {
    double wall = 0;
    double cpu = 0;
};
std::map<std::string, Times> g_best;           // case -> best wall and CPU seconds
std::map<std::string, std::uintmax_t> g_sizes; // case -> output bytes

// CPU seconds (user + system) spent by this process, or by the children it has waited for.
double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs a program without a shell; true when it exited with 0.
bool Run(std::vector<std::string> argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The PCM data of a WAV file, read in the worker's chunk size: offset and length of "data".
bool FindData(std::ifstream& in, std::uint32_t& length)
{
    char head[12];
    if (!in.read(head, 12) || std::memcmp(head, "RIFF", 4) != 0)
        return false;
    char chunk[8];
    while (in.read(chunk, 8)) {
        std::uint32_t size;
        std::memcpy(&size, chunk + 4, 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            length = size;
            return true;
        }
        in.seekg(size + (size & 1), std::ios::cur);
    }
    return false;
}

template <class Sink>
void Feed(Sink&& sink)
{
    std::ifstream in(g_recording, std::ios::binary);
    std::uint32_t left = 0;
    if (!FindData(in, left))
        throw std::runtime_error("no data chunk in " + g_recording);
    std::vector<char> buffer(kChunk);
    while (left > 0 && in.read(buffer.data(), std::streamsize(std::min<std::size_t>(kChunk, left)))) {
        const auto n = std::uint32_t(in.gcount());
        sink(buffer.data(), n);
        left -= n;
    }
}

// Where one measured run began: the wall clock and the CPU time of the side that does the work
// (this process for our writers, the waited-for children for the outside programs).
struct Start {
    explicit Start(int who) : who(who), cpu(CpuSeconds(who)) {}
    int who;
    Clock::time_point wall = Clock::now();
    double cpu;
};

void Record(const std::string& name, const Start& start, const std::string& output)
{
    const Times t{std::chrono::duration<double>(Clock::now() - start.wall).count(), CpuSeconds(start.who) - start.cpu};
    auto [it, fresh] = g_best.try_emplace(name, t);
    if (!fresh) {
        it->second.wall = std::min(it->second.wall, t.wall);
        it->second.cpu = std::min(it->second.cpu, t.cpu);
    }
    std::error_code ec;
    g_sizes[name] = fs::file_size(output, ec);
}

Mp3Settings Cbr128()
{
    Mp3Settings s; // CBR, 128 kbit/s at 44100 Hz, CRC on: the defaults
    s.Mode = 0;
    s.Bitrate = 5;
    s.CRC = true;
    return s;
}

void BM_Mp3writer(benchmark::State& state)
{
    for (auto _ : state) {
        const Start start(RUSAGE_SELF);
        orva::compress::MP3writer w(g_folder + "/ours.mp3", 1, kRate, Cbr128());
        if (!w.IsOpen())
            state.SkipWithError("encoder did not open");
        Feed([&](const char* data, std::uint32_t n) { w.Encode(data, n); });
        w.Close();
        Record("mp3/ours", start, w.FileName());
    }
}

// The same configuration on lame's command line: CBR preset 128, plain mono, quality 5, CRC,
// no VBR/Info tag, no resampling, no ReplayGain analysis (the library does none).
void BM_LameProgram(benchmark::State& state)
{
    for (auto _ : state) {
        const Start start(RUSAGE_CHILDREN);
        const std::string out = g_folder + "/lame.mp3";
        if (!Run({"lame", "--quiet", "--preset", "cbr", "128", "-m", "m", "-q", "5", "-p", "-t", "--noreplaygain",
                  "--resample", "44.1", g_recording, out}))
            state.SkipWithError("lame failed");
        Record("mp3/lame", start, out);
    }
}

void BM_ImaWavWriter(benchmark::State& state)
{
    orva::config::WaveFormatEx source;
    source.samplesPerSec = kRate;
    source.avgBytesPerSec = kRate * 2;
    const auto format = *CodecLayer::StandardFormat(orva::compress::kTagImaAdpcm, 1, kRate);
    for (auto _ : state) {
        const Start start(RUSAGE_SELF);
        const std::string out = g_folder + "/ours-ima.wav";
        orva::compress::CodecWavWriter w(source, format);
        w.Open(out);
        Feed([&](const char* data, std::uint32_t n) { w.Write(data, n); });
        w.Close();
        Record("ima/ours", start, out);
    }
}

void BM_FfmpegIma(benchmark::State& state)
{
    for (auto _ : state) {
        const Start start(RUSAGE_CHILDREN);
        const std::string out = g_folder + "/ffmpeg-ima.wav";
        // The block size our IMA format uses at 44100 Hz mono.
        if (!Run({"ffmpeg", "-v", "error", "-y", "-i", g_recording, "-c:a", "adpcm_ima_wav", "-block_size", "1024",
                  out}))
            state.SkipWithError("ffmpeg failed");
        Record("ima/ffmpeg", start, out);
    }
}

bool MakeRecording(int minutes)
{
    char templ[] = "/tmp/orva-bench-compress.XXXXXX";
    if (!mkdtemp(templ))
        return false;
    g_folder = templ;
    g_recording = g_folder + "/recording.wav";
    // A tone sweep over pink noise: busy enough that the encoders do real work.
    return Run({"sox", "-n", "-r", std::to_string(kRate), "-c", "1", "-b", "16", g_recording, "synth",
                std::to_string(minutes * 60), "pinknoise", "synth", std::to_string(minutes * 60), "sine", "mix",
                "200-3000", "vol", "0.4"});
}

bool SameContent(const std::string& a, const std::string& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(fa), {}, std::istreambuf_iterator<char>(fb), {});
}

// Throughput ratio = their time / our time, on CPU time (the fair measure on a shared machine)
// and on wall time.
void PrintRatio(const char* what, const std::string& ours, const std::string& theirs, const std::string& ourFile,
                const std::string& theirFile, double goal)
{
    if (!g_best.count(ours) || !g_best.count(theirs))
        return;
    const Times o = g_best[ours], t = g_best[theirs];
    const double cpuRatio = t.cpu / o.cpu;
    std::printf("%-9s ours: %6.3f s CPU %6.3f s wall %10ju bytes | %s: %6.3f s CPU %6.3f s wall %10ju bytes%s\n", what,
                o.cpu, o.wall, g_sizes[ours], theirs.substr(theirs.find('/') + 1).c_str(), t.cpu, t.wall,
                g_sizes[theirs], SameContent(ourFile, theirFile) ? " (identical files)" : "");
    std::printf("%-9s throughput ratio ours/theirs: CPU %.2f, wall %.2f; goal >= %.2f: %s\n", what, cpuRatio,
                t.wall / o.wall, goal, cpuRatio >= goal ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char** argv)
{
    const char* env = std::getenv("ORVA_BENCH_MINUTES");
    const int minutes = env ? std::max(1, std::atoi(env)) : 10;
    if (!MakeRecording(minutes)) {
        std::fprintf(stderr, "bench_compress: sox could not make the test recording\n");
        return 1;
    }
    using Case = std::pair<const char*, void (*)(benchmark::State&)>;
    for (const Case& c : {Case{"mp3/MP3writer", BM_Mp3writer}, Case{"mp3/lame", BM_LameProgram},
                          Case{"ima/CodecWavWriter", BM_ImaWavWriter}, Case{"ima/ffmpeg", BM_FfmpegIma}})
        benchmark::RegisterBenchmark(c.first, c.second)
            ->Iterations(1)
            ->Repetitions(3)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%d minutes of 16-bit mono at %d Hz, best of the runs:\n", minutes, kRate);
    PrintRatio("MP3", "mp3/ours", "mp3/lame", g_folder + "/ours.mp3", g_folder + "/lame.mp3", 0.95);
    PrintRatio("IMA ADPCM", "ima/ours", "ima/ffmpeg", g_folder + "/ours-ima.wav", g_folder + "/ffmpeg-ima.wav", 1.00);
    std::error_code ec;
    fs::remove_all(g_folder, ec);
    return 0;
}
