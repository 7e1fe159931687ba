// Opus and FLAC compression, side by side with the codecs' own tools on the same recordings:
// OpusWriter against `opusenc --bitrate 24`, FlacWriter (level 5) against `flac -5`, each on
// ten minutes of speech-like audio and of a steady tone (16-bit mono at 16000 Hz, made with
// espeak-ng and sox in a temporary folder). Prints throughput (seconds of audio per second of
// CPU), size and the ratios (goals: Opus and FLAC throughput >= 1.00 of the tool's; size within
// 5 % of opusenc's and 2 % of flac's; FLAC decoded identical to the input), then the size of an
// hour of mono speech for MP3 (64, 32 kbit/s), Opus (16, 24, 32 kbit/s) and FLAC.
// ORVA_BENCH_MINUTES changes the length.

#include "compress/EncodedFileWriter.h"
#include "compress/FlacWriter.h"
#include "compress/MP3writer.h"
#include "compress/OpusWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orva;

constexpr int kRate = 16000;
constexpr std::size_t kChunk = 8192; // what the compression worker reads per step
constexpr std::size_t kWavHeader = 44;

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool Run(std::vector<std::string> argv, const std::string& output = {})
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!output.empty() && !std::freopen(output.c_str(), "wb", stdout))
            _exit(126);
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

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The PCM of a WAV file sox wrote: everything after its 44-byte header.
std::string PcmOf(const std::string& wav)
{
    const std::string all = ReadAll(wav);
    return all.size() > kWavHeader ? all.substr(kWavHeader) : std::string();
}

struct Result {
    double cpu = 1e9; // best of the runs
    std::uintmax_t size = 0;
};

// Best CPU time of three runs of an encoding done in this process.
Result Ours(const std::string& pcm, const std::function<std::unique_ptr<compress::EncodedFileWriter>()>& make)
{
    Result r;
    for (int run = 0; run < 3; ++run) {
        const double before = CpuSeconds(RUSAGE_SELF);
        auto writer = make();
        for (std::size_t at = 0; at < pcm.size(); at += kChunk)
            writer->Encode(pcm.data() + at, std::uint32_t(std::min(kChunk, pcm.size() - at)));
        writer->Close();
        r.cpu = std::min(r.cpu, CpuSeconds(RUSAGE_SELF) - before);
        r.size = fs::file_size(writer->FileName());
    }
    return r;
}

// Best CPU time of three runs of an outside tool.
Result Theirs(const std::vector<std::string>& argv, const std::string& output)
{
    Result r;
    for (int run = 0; run < 3; ++run) {
        const double before = CpuSeconds(RUSAGE_CHILDREN);
        if (!Run(argv))
            std::fprintf(stderr, "bench_codecs: %s failed\n", argv[0].c_str());
        r.cpu = std::min(r.cpu, CpuSeconds(RUSAGE_CHILDREN) - before);
        r.size = fs::file_size(output);
    }
    return r;
}

const compress::RecordingTags kTags{"Desk", "2026-12-13T10:00:00", "ORVA bench"};

void Compare(const char* what, const Result& ours, const Result& theirs, double seconds)
{
    std::printf("  %-34s ours %7.1fx realtime %9ju bytes | tool %7.1fx realtime %9ju bytes | "
                "throughput %.2f, size %+.1f %%\n",
                what, seconds / ours.cpu, ours.size, seconds / theirs.cpu, theirs.size, theirs.cpu / ours.cpu,
                100.0 * (double(ours.size) - double(theirs.size)) / double(theirs.size));
}

void Bench(const std::string& name, const std::string& wav, const std::string& folder)
{
    const std::string pcm = PcmOf(wav);
    const double seconds = double(pcm.size()) / 2 / kRate;
    std::printf("%s (%.0f s of 16-bit mono at %d Hz)\n", name.c_str(), seconds, kRate);
    const std::string opus = folder + "/ours.opus", theirOpus = folder + "/theirs.opus";
    const Result o = Ours(pcm, [&] {
        return std::make_unique<compress::OpusWriter>(opus, 1, kRate, config::OpusSettings{24, 10}, kTags);
    });
    const Result ot = Theirs({"opusenc", "--quiet", "--bitrate", "24", wav, theirOpus}, theirOpus);
    Compare("Opus 24 kbit/s vs opusenc", o, ot, seconds);
    const std::string flac = folder + "/ours.flac", theirFlac = folder + "/theirs.flac";
    const Result f = Ours(
        pcm, [&] { return std::make_unique<compress::FlacWriter>(flac, 1, kRate, config::FlacSettings{5}, kTags); });
    const Result ft = Theirs({"flac", "-5", "-s", "-f", wav, "-o", theirFlac}, theirFlac);
    Compare("FLAC level 5 vs flac -5", f, ft, seconds);
    const std::string decoded = folder + "/decoded.raw";
    const bool same =
        Run({"ffmpeg", "-y", "-v", "error", "-i", flac, "-f", "s16le", decoded}) && ReadAll(decoded) == pcm;
    std::printf("  FLAC decoded identical to the input: %s\n", same ? "yes" : "NO");
}

// kbit/s of an MP3 bitrate index at the rate, for the MP3 rows of the table.
int Mp3Index(int kbps)
{
    for (int i = 0; i < config::BitrateListSizeAtRate(kRate); ++i)
        if (config::BitrateFromIndexAtRate(i, kRate) == kbps)
            return i;
    return 0;
}

void SizeTable(const std::string& wav, const std::string& folder)
{
    const std::string pcm = PcmOf(wav);
    const double hours = double(pcm.size()) / 2 / kRate / 3600;
    std::printf("\nSize of an hour of mono speech (%d Hz)\n", kRate);
    auto row = [&](const char* label, std::unique_ptr<compress::EncodedFileWriter> w) {
        const std::string path = w->FileName();
        for (std::size_t at = 0; at < pcm.size(); at += kChunk)
            w->Encode(pcm.data() + at, std::uint32_t(std::min(kChunk, pcm.size() - at)));
        w->Close();
        std::printf("  | %-18s | %6.1f MB |\n", label, double(fs::file_size(path)) / hours / 1e6);
    };
    for (const int kbps : {64, 32}) {
        compress::Mp3Settings s;
        s.Bitrate = Mp3Index(kbps);
        row(kbps == 64 ? "MP3 64 kbit/s" : "MP3 32 kbit/s",
            std::make_unique<compress::MP3writer>(folder + "/t.mp3", 1, kRate, s));
    }
    for (const int kbps : {16, 24, 32})
        row(kbps == 16   ? "Opus 16 kbit/s"
            : kbps == 24 ? "Opus 24 kbit/s"
                         : "Opus 32 kbit/s",
            std::make_unique<compress::OpusWriter>(folder + "/t.opus", 1, kRate, config::OpusSettings{kbps, 10},
                                                   kTags));
    row("FLAC level 5",
        std::make_unique<compress::FlacWriter>(folder + "/t.flac", 1, kRate, config::FlacSettings{5}, kTags));
}

} // namespace

int main()
{
    const char* env = std::getenv("ORVA_BENCH_MINUTES");
    const int minutes = env && std::atoi(env) > 0 ? std::atoi(env) : 10;
    char pattern[] = "/tmp/orva-bench-codecs-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string folder = pattern;
    const std::string seconds = std::to_string(minutes * 60);
    // Speech-like: a synthetic voice reading a paragraph, pauses between sentences, repeated
    // over the length.
    const std::string voice = folder + "/voice.wav", speech = folder + "/speech.wav", tone = folder + "/tone.wav";
    const bool made =
        Run({"espeak-ng", "-w", voice, "-s", "150",
             "Good morning, this is the control room. The next train leaves platform four at ten past nine. "
             "Please confirm the signal at the north junction. Understood, signal confirmed, over."}) &&
        Run({"sox", voice, "-r", std::to_string(kRate), "-c", "1", "-b", "16", speech, "pad", "0", "1.5", "repeat",
             "400", "trim", "0", seconds}) &&
        Run({"sox", "-n", "-r", std::to_string(kRate), "-c", "1", "-b", "16", tone, "synth", seconds, "sine", "440",
             "vol", "0.5"});
    if (!made) {
        std::fprintf(stderr, "bench_codecs: espeak-ng or sox could not make the recordings\n");
        return 1;
    }
    Bench("Speech-like", speech, folder);
    Bench("Tone", tone, folder);
    SizeTable(speech, folder);
    fs::remove_all(folder);
    return 0;
}
