// The browser's speed, side by side with outside tools doing the same work:
//   - decoding an hour-long MP3 and IMA ADPCM recording with the player's reader against
//     `ffmpeg -i FILE -f null -` (goal: at least 0.9x ffmpeg's speed);
//   - the playback channel's CPU while playing (goal: under 1 % of a core), measured over a
//     minute of playback in simulated time on the virtual sound layer;
//   - the catalogue's first scan of 100 000 (and, with ORVA_BENCH_MILLION=1, 1 000 000)
//     sidecars against `cat` of the same files (goal: at most 2x cat), a refresh with nothing
//     changed (goal: at most 0.1x the first scan), a refresh after 1 000 new recordings,
//     memory held per recording (goal: under 300 bytes), and sorting 100 000 rows.
// Files are made in a temporary folder (ORVA_BENCH_DIR chooses another) and removed after.

#include "browser/CatalogueView.h"
#include "browser/RecordingCatalogue.h"
#include "browser/playback/AudioFileReader.h"
#include "browser/playback/PlaybackOutput.h"
#include "browser/playback/FilePlayer.h"
#include "config/Config.h"
#include "engine/Sidecar.h"
#include "platform/Clock.h"
#include "platform/ManualClock.h"
#include "platform/sound/VirtualSoundServices.h"
#include "engine/FileAccessMutex.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double timeCommand(const std::string& cmd)
{
    const auto t = Clock::now();
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    return seconds(t);
}

void decodeBench(const std::string& dir)
{
    struct Kind {
        const char* name;
        const char* options;
    } kinds[] = {{"hour.mp3", "-c:a libmp3lame -b:a 64k"}, {"hour-ima.wav", "-c:a adpcm_ima_wav"}};
    std::printf("\n## Decoding an hour of 44.1 kHz mono\n\n| file | reader s | ffmpeg s | reader speed / ffmpeg "
                "|\n|---|---|---|---|\n");
    for (const Kind& k : kinds) {
        const std::string path = dir + "/" + k.name;
        timeCommand(
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=3600' "
            "-ac 1 " +
            std::string(k.options) + " '" + path + "'");
        // Warm the page cache for both.
        timeCommand("cat '" + path + "' > /dev/null");
        // Best of two runs each, taken in turn, so a busy machine hurts both alike.
        double ours = 1e9, theirs = 1e9;
        for (int run = 0; run < 2; ++run) {
            theirs = std::min(theirs, timeCommand("ffmpeg -nostdin -loglevel error -i '" + path + "' -f null -"));
            const auto t = Clock::now();
            orva::browser::AudioFileReader reader(path);
            std::vector<std::uint8_t> buf(70560); // 0.8 s, about one refill
            std::uint64_t bytes = 0;
            for (std::uint32_t n; (n = reader.Read(buf.data(), std::uint32_t(buf.size()))) > 0;)
                bytes += n;
            ours = std::min(ours, seconds(t));
            (void)bytes;
        }
        std::printf("| %s | %.2f | %.2f | %.2fx |\n", k.name, ours, theirs, theirs / ours);
        fs::remove(path);
    }
}

void playbackCpuBench(const std::string& dir)
{
    const std::string path = dir + "/minute.wav";
    timeCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=60' "
                "-ac 2 -c:a libmp3lame -b:a 128k '" +
                dir + "/minute.mp3'");
    orva::platform::ManualClock clock;
    orva::platform::VirtualSoundServices sound{clock};
    {
        orva::browser::PlaybackOutput mixer(sound);
        orva::browser::FilePlayer::Options o;
        o.post = [](std::function<void()>) {};
        o.refillThread = false;
        orva::browser::FilePlayer channel(mixer, clock, o);
        channel.OpenFile(dir + "/minute.mp3");
        const double cpu0 = cpuSeconds();
        channel.Play();
        // The refill thread's work for a minute of audio; the virtual output's own copying is
        // counted too, so this is an upper bound.
        for (int ms = 0; ms < 60'000; ms += 400) {
            sound.PrimaryOutput()->AdvanceMs(400);
            clock.AdvanceMs(400);
            channel.Tick();
            sound.PrimaryOutput()->ClearPlayed();
        }
        const double cpu = cpuSeconds() - cpu0;
        std::printf("\n## Playback channel CPU (128 kbit/s stereo MP3)\n\n%.3f s of CPU for 60 s of audio: %.2f %% of "
                    "one core\n",
                    cpu, cpu / 60.0 * 100);
    }
    fs::remove(path);
    fs::remove(dir + "/minute.mp3");
}

void makeSidecars(const std::string& dir, int from, int count)
{
    orva::engine::SidecarRecord r;
    r.status = 3;
    r.outputKind = 1;
    for (int i = from; i < from + count; ++i) {
        const std::string name = "26-12-13-10-" + std::to_string(100000000 + i) + "-Channel " + std::to_string(i % 64);
        r.channelName = "Channel " + std::to_string(i % 64);
        r.audioPath = "/srv/orva/recordings/" + name + ".mp3";
        r.startTime = 46000 + i / 1440.0;
        r.endTime = r.startTime + 1 / 1440.0;
        orva::engine::CreateSidecar(dir + "/" + name + ".orva", r);
    }
}

void catalogueBench(const std::string& root, int count)
{
    const std::string dir = root + "/data-" + std::to_string(count);
    fs::create_directories(dir);
    orva::engine::FileAccessMutex::Shared().SetFolder(dir);
    std::printf("\n## Catalogue of %d sidecars\n\n", count);
    auto t = Clock::now();
    makeSidecars(dir, 0, count);
    std::printf("(made in %.1f s)\n\n| step | s | note |\n|---|---|---|\n", seconds(t));
    const double cat = timeCommand("cd '" + dir + "' && find . -name '*.orva' -print0 | xargs -0 cat > /dev/null");
    const double cat2 = timeCommand("cd '" + dir + "' && find . -name '*.orva' -print0 | xargs -0 cat > /dev/null");
    const double catBest = std::min(cat, cat2);
    // Large blocks (the entry array) are mapped, not taken from the heap: count both.
    const auto heldNow = [] {
        const auto m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const std::size_t before = heldNow();
    orva::browser::RecordingCatalogue catalogue(dir);
    t = Clock::now();
    auto s = catalogue.Refresh();
    const double first = seconds(t);
    const std::size_t held = heldNow() - before;
    std::printf("| cat of the same files (warm) | %.3f | |\n", catBest);
    std::printf("| first scan | %.3f | %.2fx cat, %zu read |\n", first, first / catBest, s.read);
    t = Clock::now();
    s = catalogue.Refresh();
    const double again = seconds(t);
    std::printf("| refresh, nothing changed | %.3f | %.3fx the first scan, %zu read |\n", again, again / first, s.read);
    makeSidecars(dir, count, 1000);
    t = Clock::now();
    s = catalogue.Refresh();
    std::printf("| refresh after 1 000 new | %.3f | %zu read |\n", seconds(t), s.read);
    std::printf("| memory held | %zu bytes | %.0f bytes per recording |\n", held, double(held) / count);
    orva::browser::CatalogueView view;
    view.Rebuild(catalogue.Entries(), {});
    for (int col : {orva::browser::ColChannel, orva::browser::ColTime, orva::browser::ColStatus}) {
        t = Clock::now();
        view.Sort(catalogue.Entries(), col, false);
        std::printf("| sort %zu rows by column %d | %.3f | |\n", view.Size(), col, seconds(t));
    }
    fs::remove_all(dir);
}

} // namespace

int main()
{
    const char* env = std::getenv("ORVA_BENCH_DIR");
    std::string dir = env ? env : (fs::temp_directory_path() / "orva-bench-browser").string();
    fs::create_directories(dir);
    const char* only = std::getenv("ORVA_BENCH_ONLY"); // "catalogue" skips the audio parts
    if (!only || std::string(only) != "catalogue") {
        decodeBench(dir);
        playbackCpuBench(dir);
    }
    catalogueBench(dir, 100'000);
    if (const char* m = std::getenv("ORVA_BENCH_MILLION"); m && *m == '1')
        catalogueBench(dir, 1'000'000);
    fs::remove_all(dir);
    return 0;
}
