// The whole recording engine under full load: 64 channels on 21 capture devices at 48000 Hz,
// recording into a tmpfs folder while simulated time runs as fast as the machine allows.
// Prints the engine's processor time per hour of audio (goal: at most 36 CPU-seconds, which is
// 1 % of one core), split into the capture threads (orva-cap*) and the writer thread
// (orva-writer), and the allocations of both sides (goal: none): the capture passes, steady
// passes apart from passes in which a channel opened or closed a file, and the writer's drains,
// steady steps apart from steps in which a file opened or closed (a split, or a voice
// recording that starts or ends: names, sidecars and log lines may allocate there).
//
// How it runs:
//  - 21 virtual inputs follow a ManualClock. This thread (the feeder) moves the clock on by one
//    block, 125 ms, at a time; every input then produces its block and wakes its device. The
//    feeder sleeps until every device's capture thread has delivered the pass to all of its
//    channels (a counting sink, last in each device's list, tells it) and the writer thread
//    has drained what the pass handed over, so every pass holds exactly one block, as it does
//    in real time, and no ring can overflow.
//  - Engine CPU = CPU of the whole process minus the feeder's. The feeder stands in for the
//    sound server and the hardware (making the signal, filling the rings) and does the bench's
//    bookkeeping (deleting finished recordings so the tmpfs stays small). The capture threads
//    wake, copy the ring, split, deliver and make the channels' decisions, handing the audio
//    to the channels' rings; the writer thread writes the files, splits, opens and closes
//    voice recordings. Their CPU is read per thread from /proc.
//  - Allocations: the global operator new is replaced and counts per thread; a device's count
//    is its capture thread's, and the writer thread is known by its name. (Memory the C library takes with malloc directly is not seen.)
//  - Channel i is on device i % 21; sides are spread by (i + i / 21) % 4 over left, right, mono
//    and stereo. Every eighth channel is voice-activated (detect level 10, detect time 2 s) on
//    an input that speaks for 6 s in every 20 s, with a new channel's pre-roll of 1 s; the others
//    record manually. Split interval 5
//    minutes; finished files are handed to no one (there is no compression queue here).
//
//  - It runs four times, side by side: with every capture block written as it comes (how the
//    writer used to write), with batches copied out of the ring (WriteBatch::Copied) but still
//    woken after every capture pass, with copied batches and the writer's default wakes
//    (WriterWakes: its own period, which the bench keeps in simulated time, plus the wakes the
//    capture side asks for), and with the default batches, which write straight from the ring,
//    and the default wakes; the rows that ran are printed and compared at the end
//    (--benchmark_filter picks rows: BM_Engine/2 is the copied batches with fewer wakes;
//    ORVA_BENCH_LAST_FIRST runs them last to first).
//
// ORVA_BENCH_MINUTES sets the simulated time (default 30). Never part of the test suite.
#include "config/Config.h"
#include "engine/CaptureSink.h"
#include "engine/RecordingWriter.h"
#include "engine/Channel.h"
#include "engine/DeviceCapture.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ManualClock.h"
#include "platform/sound/VirtualSoundServices.h"
#include "common/EventSink.h"
#include "engine/FileAccessMutex.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>
#include <vector>

// ---- Allocation counting -------------------------------------------------------------------

namespace {

// Constant-initialised, so reading it needs no set-up of its own, even inside operator new.
thread_local std::atomic<long> t_allocations{0};
// The writer thread's allocations, found by its name ("orva-writer") the first time it
// allocates after it has been named: 0 not yet known, 1 the writer, 2 another thread.
thread_local int t_kind = 0;
std::atomic<long> g_writerAllocations{0};

void CountWriter()
{
    if (t_kind == 0) {
        char name[16] = {};
        if (::gettid() == ::getpid())
            t_kind = 2;
        else if (::prctl(PR_GET_NAME, name) == 0 && std::strncmp(name, "orva-", 5) == 0)
            t_kind = std::strcmp(name, "orva-writer") == 0 ? 1 : 2;
    }
    if (t_kind == 1)
        g_writerAllocations.fetch_add(1, std::memory_order_relaxed);
}

void* CountedAlloc(std::size_t size)
{
    t_allocations.fetch_add(1, std::memory_order_relaxed);
    CountWriter();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* CountedAlignedAlloc(std::size_t size, std::align_val_t alignment)
{
    t_allocations.fetch_add(1, std::memory_order_relaxed);
    CountWriter();
    const auto a = static_cast<std::size_t>(alignment);
    if (void* p = std::aligned_alloc(a, (std::max<std::size_t>(size, 1) + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return CountedAlloc(size);
}
void* operator new[](std::size_t size)
{
    return CountedAlloc(size);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return CountedAlignedAlloc(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return CountedAlignedAlloc(size, a);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return CountedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

namespace {

namespace fs = std::filesystem;
using namespace orva;

constexpr int kDevices = 21;
constexpr int kChannels = 64;
constexpr int kRate = 48000;
constexpr int kStepMs = 125;
// No run goes faster than this many times real time: a writer woken after every pass waits for
// its own period now and then and runs at about this speed, and one that drains on the bench's
// steps would otherwise run many times faster, with caches warm from its last drain a few
// milliseconds before, which real time would not give it.
constexpr int kMaxSpeedUp = 4;
constexpr int kBlockBytes = kRate / 8 * 4;
constexpr int kWarmUpSteps = 8;
constexpr int kSplitIntervalIndex = 1; // 5 minutes
constexpr int kVoiceLevel = 10;        // threshold 3277
constexpr int kVoiceSeconds = 2;

// ---- The inputs' signal --------------------------------------------------------------------

constexpr int kTableFrames = 1 << 16;
constexpr std::int64_t kSpeechCycleFrames = 20LL * kRate;
constexpr std::int64_t kTalkFrames = 6LL * kRate;

// Interleaved stereo: "program" is a tone over noise that any voice channel hears as sound
// (peaks near 16000); "quiet" is low noise well under the detect level (peaks under 400).
struct SignalTables {
    std::vector<std::int16_t> program, quiet;
};

const SignalTables& Tables()
{
    static const SignalTables tables = [] {
        SignalTables t;
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> noise(-3000, 3000), hiss(-300, 300);
        for (int k = 0; k < kTableFrames; ++k) {
            const double tone = 12000.0 * std::sin(2 * 3.14159265358979 * 440.0 * k / kRate);
            for (int side = 0; side < 2; ++side) {
                t.program.push_back(static_cast<std::int16_t>(tone * (side ? 0.7 : 1.0) + noise(rng)));
                t.quiet.push_back(static_cast<std::int16_t>(hiss(rng)));
            }
        }
        return t;
    }();
    return tables;
}

// Each input reads the tables at its own offset; a speaking one switches between the two in
// its own phase of the speech cycle.
platform::VirtualSignal InputSignal(int device, bool speaks)
{
    const SignalTables* tables = &Tables();
    return [=](std::int64_t first, int frames, const platform::PcmFormat&, std::int16_t* out) {
        int done = 0;
        while (done < frames) {
            const std::int64_t frame = first + done;
            const int at = static_cast<int>((frame + device * 7919) % kTableFrames);
            int run = std::min(frames - done, kTableFrames - at);
            const std::vector<std::int16_t>* table = &tables->program;
            if (speaks) {
                const std::int64_t inCycle = (frame + device * 3LL * kRate) % kSpeechCycleFrames;
                const bool talking = inCycle < kTalkFrames;
                const std::int64_t left = (talking ? kTalkFrames : kSpeechCycleFrames) - inCycle;
                run = static_cast<int>(std::min<std::int64_t>(run, left));
                table = talking ? &tables->program : &tables->quiet;
            }
            std::memcpy(out + 2 * done, table->data() + 2 * at, static_cast<size_t>(run) * 4);
            done += run;
        }
    };
}

// ---- What the engine reports ----------------------------------------------------------------

// Statuses and log lines arrive from the capture threads; they are counted, not shown. Any
// error shown to the user means the run measured a broken engine.
class CountingUi final : public common::EventSink {
public:
    explicit CountingUi(const platform::Clock& clock) : EventSink(clock) {}
    void PostStatus(int, common::ChannelStatus) override { statuses.fetch_add(1, std::memory_order_relaxed); }
    void PostLog(common::LogLine) override { logLines.fetch_add(1, std::memory_order_relaxed); }
    void ShowError(const std::string& caption, const std::string& text) override
    {
        std::lock_guard lock(mutex);
        errors.push_back(caption + ": " + text);
    }
    void Post(std::function<void()> fn) override { fn(); }

    std::atomic<long> statuses{0};
    std::atomic<long> logLines{0};
    std::mutex mutex;
    std::vector<std::string> errors;
};

// Last in each device's list: counts the device's passes and wakes the feeder once a pass has
// reached every channel. It also finds the capture thread's allocation counter.
class PassCounter final : public engine::CaptureSink {
public:
    explicit PassCounter(int device) : device_(device) {}

    int ChannelMode() const override { return common::ToInt(common::ChannelSide::Stereo); }
    void Process(const short*, int stereoBytes, int) override
    {
        if (!allocations_.load(std::memory_order_relaxed))
            allocations_.store(&t_allocations, std::memory_order_release);
        if (stereoBytes != kBlockBytes)
            unevenPasses_.fetch_add(1, std::memory_order_relaxed);
        {
            std::lock_guard lock(mutex_);
            ++passes_;
        }
        passed_.notify_one();
    }

    // A capture thread that has died (its error is shown through the bridge) would leave the
    // feeder waiting for ever: a pass that takes longer than this ends the run instead.
    void WaitForPasses(std::uint32_t n)
    {
        std::unique_lock lock(mutex_);
        if (!passed_.wait_for(lock, std::chrono::seconds(20), [&] { return passes_ >= n; }))
            throw std::runtime_error("device " + std::to_string(device_ + 1) + " stopped delivering passes");
    }
    long CaptureThreadAllocations() const
    {
        const std::atomic<long>* counter = allocations_.load(std::memory_order_acquire);
        return counter ? counter->load(std::memory_order_relaxed) : 0;
    }
    long UnevenPasses() const { return unevenPasses_.load(); }

private:
    const int device_;
    std::mutex mutex_;
    std::condition_variable passed_;
    std::uint32_t passes_ = 0;
    std::atomic<const std::atomic<long>*> allocations_{nullptr};
    std::atomic<long> unevenPasses_{0};
};

// ---- Measuring --------------------------------------------------------------------------------

struct CpuTimes {
    double user = 0, system = 0;
};

// CPU seconds of the process's threads whose name begins with prefix, from /proc.
double ThreadsCpu(const char* prefix)
{
    double total = 0;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            const std::string task = std::string("/proc/self/task/") + e->d_name;
            std::string comm;
            std::getline(std::ifstream(task + "/comm"), comm);
            if (comm.rfind(prefix, 0) != 0)
                continue;
            std::string stat;
            std::getline(std::ifstream(task + "/stat"), stat);
            std::istringstream rest(stat.substr(stat.rfind(')') + 2));
            std::string field;
            double utime = 0, stime = 0;
            for (int i = 3; i <= 15 && rest >> field; ++i) {
                if (i == 14)
                    utime = std::atof(field.c_str());
                if (i == 15)
                    stime = std::atof(field.c_str());
            }
            total += (utime + stime) / double(ticks);
        }
        ::closedir(d);
    }
    return total;
}

CpuTimes Usage(int who)
{
    rusage u{};
    getrusage(who, &u);
    return {double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6,
            double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6};
}

struct PassAllocations {
    double PerPass() const { return passes ? double(allocations) / double(passes) : 0.0; }
    long passes = 0;
    long allocations = 0;
    long worst = 0; // in one pass
    void Add(long n)
    {
        ++passes;
        allocations += n;
        worst = std::max(worst, n);
    }
};

struct Outcome {
    double audioSeconds = 0;
    double wallSeconds = 0;
    CpuTimes process, feeder;
    // A device's pass is a split pass when one of its manual channels moved on to a new file,
    // a voice pass when one of its voice-activated channels opened or closed one (or split),
    // and steady otherwise.
    PassAllocations steady, splits, voice;
    // The writer thread's allocations per step: steps in which no file opened or closed, and
    // the others.
    PassAllocations writerSteady, writerFiles;
    double captureThreadsCpu = 0, writerThreadCpu = 0;
    long filesFinished = 0;
    long voiceFiles = 0;
    double manualBytes = 0, expectedManualBytes = 0, voiceBytes = 0;
    long unevenPasses = 0;
    long logLines = 0;
    std::vector<std::string> errors;
};

// A folder under /dev/shm (tmpfs), removed with everything in it when the run ends, however
// it ends.
class TmpfsFolder {
public:
    TmpfsFolder()
    {
        char name[] = "/dev/shm/orva-bench-engine.XXXXXX";
        if (!mkdtemp(name))
            throw std::runtime_error("cannot make a folder under /dev/shm");
        path_ = name;
    }
    ~TmpfsFolder()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Installs the event sink the engine reports to and restores it afterwards, and holds the
// settings its files are opened with.
class EngineEnvironment {
public:
    EngineEnvironment(CountingUi& ui, const std::string& root)
    {
        settings.BaseFolder = root + "/";
        config::SetDefaults(settings);
        orva::engine::FileAccessMutex::Shared().SetFolder(root + "/data");
        settings.DataFolder = root + "/data";
        settings.OutputPath = root + "/rec";
        settings.LogsFolder = root + "/logs";
        settings.SplitInterval = kSplitIntervalIndex;
        settings.SamplingRate = 6; // 48000 Hz
        for (const char* sub : {"/data", "/logs", "/rec/manual", "/rec/voice"})
            fs::create_directories(root + sub);
        common::SetSink(&ui);
    }
    ~EngineEnvironment() { common::SetSink(nullptr); }
    EngineEnvironment(const EngineEnvironment&) = delete;
    EngineEnvironment& operator=(const EngineEnvironment&) = delete;

    config::SettingsRecord settings;
};

struct ChannelPlan {
    int device;
    int side;
    bool voice;
};

ChannelPlan PlanFor(int i)
{
    return {i % kDevices, (i + i / kDevices) % 4, i % 8 == 7};
}

// What happened to a device's files in a pass; the larger kind wins when both did.
enum class FileEvent { kNone, kVoice, kSplit };

// What a channel's writer had open after the last pass, to see when it opens or closes a file.
struct FileState {
    bool recording = false;
    std::string file;
};

// The running engine: devices, channels, the counting sinks.
class Engine {
public:
    // A writer with a period drains on the bench's steps instead, in simulated time: its own
    // period, in real time, never comes.
    Engine(platform::VirtualSoundServices& sound, const platform::Clock& clock, const std::string& root,
           const config::SettingsRecord& settings, engine::WriteBatch batch, engine::WriterWakes wakes)
        : clock_(clock)
        , root_(root)
        , periodSteps_(wakes.everyHandOver ? 0 : std::max<int>(1, static_cast<int>(wakes.period.count() / kStepMs)))
        , writer_(engine::RecordingWriter::kDefaultRingSeconds, batch,
                  wakes.everyHandOver ? wakes : engine::WriterWakes{std::chrono::hours(1), false})
    {
        writer_.FileSettings().Publish(engine::RecordingSettings::From(settings));
        bool speaks[kDevices] = {};
        for (int i = 0; i < kChannels; ++i)
            if (PlanFor(i).voice)
                speaks[PlanFor(i).device] = true;
        for (int d = 0; d < kDevices; ++d) {
            auto source = sound.AddCaptureDevice("Input " + std::to_string(d + 1), InputSignal(d, speaks[d]));
            devices_.push_back(std::make_unique<engine::DeviceCapture>(sound, clock, source->Id(), -1, kRate, 2, 16));
            devices_.back()->SetIndex(d);
        }
        for (int i = 0; i < kChannels; ++i)
            addChannel(i);
        for (int d = 0; d < kDevices; ++d) {
            counters_.push_back(std::make_unique<PassCounter>(d));
            devices_[size_t(d)]->Channels().Add(counters_.back().get()); // after the channels
        }
        states_.resize(kChannels);
    }

    ~Engine()
    {
        for (auto& c : channels_)
            c->Detach();
        for (auto& d : devices_) {
            d->Stop();
            d->Channels().Clear();
        }
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void Start()
    {
        writer_.Start();
        for (auto& c : channels_)
            c->Start();
        for (auto& d : devices_)
            d->Start();
        NoteFiles(nullptr);
    }

    void Stop()
    {
        for (auto& c : channels_)
            c->Stop();
        for (auto& d : devices_)
            d->Stop();
    }

    // Every device's pass, and then the writer thread's drain of what the passes handed over
    // (with a period: the period's drain, or those the passes woke it for), so that the files
    // are looked at only while the writer rests.
    void WaitForPass(std::uint32_t pass)
    {
        for (const auto& c : counters_)
            c->WaitForPasses(pass);
        if (periodSteps_ > 0 && pass % static_cast<std::uint32_t>(periodSteps_) != 0) {
            waitUntilAtRest();
            return;
        }
        const std::uint64_t begun = writer_.DrainsBegun();
        if (periodSteps_ > 0)
            writer_.Wake();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (writer_.DrainsFinished() <= begun) {
            if (std::chrono::steady_clock::now() > limit)
                throw std::runtime_error("the writer thread stopped draining");
            std::this_thread::yield();
        }
    }

    void waitUntilAtRest()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!writer_.AtRest()) {
            if (std::chrono::steady_clock::now() > limit)
                throw std::runtime_error("the writer thread stopped draining");
            std::this_thread::yield();
        }
    }

    long CaptureAllocations(int device) const { return counters_[size_t(device)]->CaptureThreadAllocations(); }
    long UnevenPasses() const
    {
        long n = 0;
        for (const auto& c : counters_)
            n += c->UnevenPasses();
        return n;
    }

    // Notes for each device whether its channels opened or closed a file since the last call;
    // true when any did.
    bool NoteFiles(FileEvent* deviceEvents)
    {
        bool any = false;
        for (int i = 0; i < kChannels; ++i) {
            const engine::Channel& c = *channels_[size_t(i)];
            FileState& s = states_[size_t(i)];
            const bool recording = c.Recording();
            const std::string& file = c.Writer()->FileName();
            if (recording == s.recording && file == s.file)
                continue;
            s.recording = recording;
            s.file = file;
            any = true;
            if (deviceEvents) {
                FileEvent& e = deviceEvents[PlanFor(i).device];
                e = std::max(e, PlanFor(i).voice ? FileEvent::kVoice : FileEvent::kSplit);
            }
        }
        return any;
    }

    // Deletes the finished recordings and their sidecars (the open ones stay), counting what
    // they held. Only while no pass runs.
    void RemoveFinished(Outcome& out)
    {
        std::vector<std::string> open, openSidecars;
        for (const auto& c : channels_)
            if (c->Recording()) {
                open.push_back(c->Writer()->FileName());
                openSidecars.push_back(c->Writer()->SidecarPath());
            }
        const auto isOpen = [](const std::vector<std::string>& list, const std::string& p) {
            return std::find(list.begin(), list.end(), p) != list.end();
        };
        for (const char* kind : {"manual", "voice"}) {
            for (const auto& entry : fs::directory_iterator(root_ + "/rec/" + kind)) {
                const std::string path = entry.path().string();
                if (isOpen(open, path))
                    continue;
                const double data = double(entry.file_size()) - 44;
                (std::strcmp(kind, "manual") == 0 ? out.manualBytes : out.voiceBytes) += data;
                out.voiceFiles += std::strcmp(kind, "voice") == 0;
                ++out.filesFinished;
                fs::remove(entry.path());
            }
        }
        for (const auto& entry : fs::directory_iterator(root_ + "/data"))
            if (!isOpen(openSidecars, entry.path().string()))
                fs::remove(entry.path());
    }

    double ManualBytesPerPass() const
    {
        double bytes = 0;
        for (int i = 0; i < kChannels; ++i)
            if (!PlanFor(i).voice)
                bytes += PlanFor(i).side == common::ToInt(common::ChannelSide::Stereo) ? kBlockBytes : kBlockBytes / 2;
        return bytes;
    }

private:
    void addChannel(int i)
    {
        const ChannelPlan plan = PlanFor(i);
        char name[16];
        std::snprintf(name, sizeof name, "Channel %02d", i + 1);
        auto c = std::make_unique<engine::Channel>(name, *devices_[size_t(plan.device)], common::SideFromInt(plan.side),
                                                   writer_, nullptr, clock_);
        c->SetIndex(i);
        c->SetFolder(root_ + (plan.voice ? "/rec/voice" : "/rec/manual"));
        c->SetMode(plan.voice ? common::RecordMode::Voice : common::RecordMode::Manual);
        c->SetVOXLevel(kVoiceLevel);
        c->SetVOXTime(kVoiceSeconds);
        c->SetMinimumLength(0);
        c->SetPreRoll(config::kDefaultPreRollMs); // a new channel's: every voice file begins with it
        c->Attach(*devices_[size_t(plan.device)]);
        channels_.push_back(std::move(c));
    }

    const platform::Clock& clock_;
    std::string root_;
    const int periodSteps_;          // bench steps between the writer's drains; 0: after every pass
    engine::RecordingWriter writer_; // before the channels, which it outlives
    std::vector<std::unique_ptr<engine::DeviceCapture>> devices_;
    std::vector<std::unique_ptr<engine::Channel>> channels_;
    std::vector<std::unique_ptr<PassCounter>> counters_;
    std::vector<FileState> states_;
};

CpuTimes Minus(const CpuTimes& a, const CpuTimes& b)
{
    return {a.user - b.user, a.system - b.system};
}

// One pass of every device per step; the steps after the warm-up are measured.
Outcome RunEngine(int minutes, engine::WriteBatch batch, engine::WriterWakes wakes)
{
    TmpfsFolder folder;
    platform::ManualClock clock(platform::EncodeDateTime({2024, 3, 7, 9, 0, 0, 0}));
    platform::VirtualSoundServices sound{clock};
    CountingUi ui{clock};
    EngineEnvironment environment(ui, folder.Path());
    Outcome out;
    const int steps = minutes * 60 * 1000 / kStepMs;
    {
        Engine engine(sound, clock, folder.Path(), environment.settings, batch, wakes);
        engine.Start();
        sound.FollowClock(clock);
        std::uint32_t pass = 0;
        const auto paceFrom = std::chrono::steady_clock::now();
        const auto step = [&] {
            const std::int64_t paceMs = std::int64_t(pass) * kStepMs / kMaxSpeedUp;
            std::this_thread::sleep_until(paceFrom + std::chrono::milliseconds(paceMs));
            clock.AdvanceMs(kStepMs);
            engine.WaitForPass(++pass);
        };
        for (int s = 0; s < kWarmUpSteps; ++s)
            step();
        engine.NoteFiles(nullptr);

        long lastAllocations[kDevices];
        for (int d = 0; d < kDevices; ++d)
            lastAllocations[d] = engine.CaptureAllocations(d);
        const CpuTimes process0 = Usage(RUSAGE_SELF), feeder0 = Usage(RUSAGE_THREAD);
        const double capture0 = ThreadsCpu("orva-cap"), writer0 = ThreadsCpu("orva-writer");
        long lastWriterAllocations = g_writerAllocations.load();
        const auto wall0 = std::chrono::steady_clock::now();
        for (int s = 0; s < steps; ++s) {
            step();
            FileEvent events[kDevices] = {};
            const bool anyFile = engine.NoteFiles(events);
            for (int d = 0; d < kDevices; ++d) {
                const long now = engine.CaptureAllocations(d);
                PassAllocations& kind = events[d] == FileEvent::kSplit   ? out.splits
                                        : events[d] == FileEvent::kVoice ? out.voice
                                                                         : out.steady;
                kind.Add(now - lastAllocations[d]);
                lastAllocations[d] = now;
            }
            const long writerNow = g_writerAllocations.load();
            (anyFile ? out.writerFiles : out.writerSteady).Add(writerNow - lastWriterAllocations);
            lastWriterAllocations = writerNow;
            if (anyFile)
                engine.RemoveFinished(out);
        }
        out.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        out.process = Minus(Usage(RUSAGE_SELF), process0);
        out.feeder = Minus(Usage(RUSAGE_THREAD), feeder0);
        out.captureThreadsCpu = ThreadsCpu("orva-cap") - capture0;
        out.writerThreadCpu = ThreadsCpu("orva-writer") - writer0;
        out.audioSeconds = steps * kStepMs / 1000.0;

        sound.StopFollowingClock();
        engine.Stop();
        engine.RemoveFinished(out);
        out.expectedManualBytes = engine.ManualBytesPerPass() * (steps + kWarmUpSteps);
        out.unevenPasses = engine.UnevenPasses();
    }
    out.logLines = ui.logLines.load();
    std::lock_guard lock(ui.mutex);
    out.errors = ui.errors;
    return out;
}

// How the files are written in each run: as the writer used to, in batches copied out of the
// ring, in such batches with the writer's own wakes, and straight from the ring.
struct WriteMode {
    const char* name;
    engine::WriteBatch batch;
    engine::WriterWakes wakes;
};
const WriteMode kModes[] = {
    {"every block", engine::WriteBatch::EveryBlock(), engine::WriterWakes::EveryHandOver()},
    {"batched", engine::WriteBatch::Copied(), engine::WriterWakes::EveryHandOver()},
    {"batched, fewer wakes", engine::WriteBatch::Copied(), engine::WriterWakes{}},
    {"from the ring, fewer wakes", engine::WriteBatch{}, engine::WriterWakes{}},
};
constexpr int kModeCount = 4;

Outcome g_outcomes[kModeCount];
bool g_ran[kModeCount] = {};

int SimulatedMinutes()
{
    const char* env = std::getenv("ORVA_BENCH_MINUTES");
    return env ? std::max(1, std::atoi(env)) : 30;
}

double EngineCpu(const Outcome& o)
{
    return o.process.user + o.process.system - o.feeder.user - o.feeder.system;
}

void BM_Engine(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    state.SetLabel(kModes[mode].name);
    for (auto _ : state) {
        try {
            g_outcomes[mode] = RunEngine(SimulatedMinutes(), kModes[mode].batch, kModes[mode].wakes);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        state.SetIterationTime(g_outcomes[mode].wallSeconds);
    }
    g_ran[mode] = true;
    const Outcome& o = g_outcomes[mode];
    const double engineCpu = EngineCpu(o);
    state.counters["cpu_s_per_audio_hour"] = engineCpu / o.audioSeconds * 3600;
    state.counters["core_pct"] = engineCpu / o.audioSeconds * 100;
    state.counters["steady_allocs"] = double(o.steady.allocations);
    state.counters["capture_s_per_audio_hour"] = o.captureThreadsCpu / o.audioSeconds * 3600;
    state.counters["writer_s_per_audio_hour"] = o.writerThreadCpu / o.audioSeconds * 3600;
    state.counters["writer_steady_allocs"] = double(o.writerSteady.allocations);
    state.counters["split_allocs_per_pass"] = o.splits.PerPass();
    state.counters["voice_allocs_per_pass"] = o.voice.PerPass();
}

// The rows run in this order, or last to first with ORVA_BENCH_LAST_FIRST set (the first row of
// a run can pay for a cold machine).
void RegisterRows()
{
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark("BM_Engine", BM_Engine);
    const bool lastFirst = std::getenv("ORVA_BENCH_LAST_FIRST") != nullptr;
    for (int m = 0; m < kModeCount; ++m)
        b->Arg(lastFirst ? kModeCount - 1 - m : m);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

void PrintOutcome(int mode)
{
    const Outcome& o = g_outcomes[mode];
    const double engineUser = o.process.user - o.feeder.user, engineSystem = o.process.system - o.feeder.system;
    const double engineCpu = engineUser + engineSystem;
    const double perHour = engineCpu / o.audioSeconds * 3600;
    std::printf("\nwrites %s: %d channels on %d devices at %d Hz, %.0f min of audio in %.1f s (%.0fx real time)\n",
                kModes[mode].name, kChannels, kDevices, kRate, o.audioSeconds / 60, o.wallSeconds,
                o.audioSeconds / o.wallSeconds);
    std::printf("engine CPU: %.2f s (user %.2f, system %.2f) = %.1f CPU-seconds per hour of audio, %.2f %% of one core;"
                " goal at most 36 (1 %%): %s\n",
                engineCpu, engineUser, engineSystem, perHour, perHour / 36, perHour <= 36 ? "met" : "NOT MET");
    std::printf("  %.1f us per device pass; feeder (signal, rings, bookkeeping, not counted above) %.2f s;"
                " whole process %.2f s\n",
                engineCpu / double(o.steady.passes + o.splits.passes + o.voice.passes) * 1e6,
                o.feeder.user + o.feeder.system, o.process.user + o.process.system);
    std::printf("  capture threads (orva-cap*): %.2f s = %.1f CPU-seconds per hour of audio (%.2f %% of one core);"
                " writer thread (orva-writer): %.2f s = %.1f CPU-seconds per hour (%.2f %%)\n",
                o.captureThreadsCpu, o.captureThreadsCpu / o.audioSeconds * 3600,
                o.captureThreadsCpu / o.audioSeconds * 100, o.writerThreadCpu,
                o.writerThreadCpu / o.audioSeconds * 3600, o.writerThreadCpu / o.audioSeconds * 100);
    std::printf("allocations on the writer thread: steady steps %ld in %ld steps (worst %ld); goal none: %s;"
                " steps with a file opened or closed: %.1f per step, worst %ld\n",
                o.writerSteady.allocations, o.writerSteady.passes, o.writerSteady.worst,
                o.writerSteady.allocations == 0 ? "met" : "NOT MET", o.writerFiles.PerPass(), o.writerFiles.worst);
    std::printf("allocations on the capture threads: steady passes %ld in %ld passes (worst pass %ld); goal none: %s\n",
                o.steady.allocations, o.steady.passes, o.steady.worst, o.steady.allocations == 0 ? "met" : "NOT MET");
    std::printf("  split passes (a manual channel of the device moved on to its next file): %ld allocations in %ld"
                " passes, %.1f per pass, worst %ld\n",
                o.splits.allocations, o.splits.passes, o.splits.PerPass(), o.splits.worst);
    std::printf("  voice passes (a voice-activated channel of the device opened or closed a file): %ld allocations"
                " in %ld passes, %.1f per pass, worst %ld\n",
                o.voice.allocations, o.voice.passes, o.voice.PerPass(), o.voice.worst);
    std::printf("recordings finished: %ld (%ld voice-activated); manual audio %.3f GB of %.3f GB expected%s; voice "
                "audio %.3f GB\n",
                o.filesFinished, o.voiceFiles, o.manualBytes / 1e9, o.expectedManualBytes / 1e9,
                o.manualBytes == o.expectedManualBytes ? "" : "  MISMATCH", o.voiceBytes / 1e9);
    if (o.unevenPasses)
        std::printf("WARNING: %ld passes did not hold exactly one block\n", o.unevenPasses);
    for (const std::string& e : o.errors)
        std::printf("ERROR shown by the engine: %s\n", e.c_str());
}

// One table of every run, as bench/RESULTS.md keeps it.
void PrintComparison()
{
    const auto perHour = [](const Outcome& o, double cpu) { return cpu / o.audioSeconds * 3600; };
    std::printf("\n| Part |");
    for (int m = 0; m < kModeCount; ++m)
        if (g_ran[m])
            std::printf(" %s |", kModes[m].name);
    std::printf("\n|---|");
    for (int m = 0; m < kModeCount; ++m)
        if (g_ran[m])
            std::printf("---|");
    std::printf("\n");
    const auto row = [&](const char* part, auto value) {
        std::printf("| %s |", part);
        for (int m = 0; m < kModeCount; ++m) {
            if (!g_ran[m])
                continue;
            const Outcome& o = g_outcomes[m];
            const double cpu = value(o);
            std::printf(" %.1f CPU-s/h (%.2f %%) |", perHour(o, cpu), cpu / o.audioSeconds * 100);
        }
        std::printf("\n");
    };
    row("Capture threads", [](const Outcome& o) { return o.captureThreadsCpu; });
    row("Writer thread", [](const Outcome& o) { return o.writerThreadCpu; });
    row("Whole engine", [](const Outcome& o) { return EngineCpu(o); });
    row("  of it system time", [](const Outcome& o) { return o.process.system - o.feeder.system; });
    const auto count = [&](const char* part, auto value) {
        std::printf("| %s |", part);
        for (int m = 0; m < kModeCount; ++m)
            if (g_ran[m])
                std::printf(" %ld |", value(g_outcomes[m]));
        std::printf("\n");
    };
    count("Allocations, steady capture passes", [](const Outcome& o) { return o.steady.allocations; });
    count("Allocations, steady writer steps", [](const Outcome& o) { return o.writerSteady.allocations; });
}

bool Sound(const Outcome& o)
{
    return o.errors.empty() && o.unevenPasses == 0 && o.manualBytes == o.expectedManualBytes;
}

} // namespace

int main(int argc, char** argv)
{
    RegisterRows();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool sound = true;
    for (int m = 0; m < kModeCount; ++m) {
        if (!g_ran[m])
            continue;
        PrintOutcome(m);
        // A run that lost audio or showed errors measured something other than a working engine.
        sound = sound && Sound(g_outcomes[m]);
    }
    if (std::count(std::begin(g_ran), std::end(g_ran), true) > 1)
        PrintComparison();
    return sound ? 0 : 1;
}
