#include "engine/Channel.h"

#include "AllocationCounter.h"
#include "WavFileCheck.h"
#include "config/Config.h"
#include "engine/CaptureChannelList.h"
#include "engine/FinishedFileSink.h"
#include "engine/RecordingWriter.h"
#include "engine/Sidecar.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ManualClock.h"
#include "platform/sound/CaptureArrival.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"
#include "engine/FileAccessMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace orva::engine {
namespace {

namespace fs = std::filesystem;
using platform::DateParts;
using platform::EncodeDateTime;
using test::ReadWav;
using test::SoxDuration;

constexpr int kRate = 8000;
constexpr int kFrames = kRate / 8;        // one pass of the device
constexpr int kStereoBytes = kFrames * 4; // what the device reports for a pass
constexpr double kMs = 1.0 / 86400000.0;
constexpr auto kLeft = common::ChannelSide::Left;
constexpr auto kRight = common::ChannelSide::Right;
constexpr auto kMono = common::ChannelSide::Mono;
constexpr auto kStereo = common::ChannelSide::Stereo;
constexpr auto kVoice = common::RecordMode::Voice;
constexpr auto kManual = common::RecordMode::Manual;

class CollectingSink final : public FinishedFileSink {
public:
    void Add(const std::string& sidecarPath) override { paths.push_back(sidecarPath); }
    std::vector<std::string> paths;
};

// A channel of an 8000 Hz device, fed pass by pass in simulated time.
class ChannelTest : public testing::Test {
protected:
    void SetUp() override
    {
        recordings = dir.file("rec");
        fs::create_directories(recordings);
        fs::create_directories(dir.file("data"));
        orva::engine::FileAccessMutex::Shared().SetFolder(dir.file("data"));
        RecordingSettings files;
        files.dataFolder = dir.file("data");
        files.splitInterval = 0;
        writer.FileSettings().Publish(files);
        deviceFormat.sampleRate = kRate;
        left.assign(kFrames, 100);
        right.assign(kFrames, -100);
        mono.assign(kFrames, 0);
        stereo.resize(kFrames * 2);
        for (int i = 0; i < kFrames; ++i) {
            stereo[2 * i] = 100;
            stereo[2 * i + 1] = -100;
        }
    }
    std::unique_ptr<Channel> MakeChannel(common::ChannelSide channelMode, common::RecordMode mode,
                                         const std::string& name = "Desk")
    {
        auto ch = std::make_unique<Channel>(name, list, deviceFormat, channelMode, writer, &queue, clock);
        ch->SetIndex(3);
        ch->SetFolder(recordings);
        ch->SetMode(mode);
        ch->SetMinimumLength(0);
        ch->Attach(list);
        return ch;
    }

    // One pass of the device: every attached channel gets its signal under the list's lock.
    // Without drain the writer falls behind by the pass, as a slow disk would make it.
    void DevicePass(int peak, bool drain = true)
    {
        {
            std::lock_guard lock(list);
            for (CaptureSink* sink : list.LockedItems()) {
                const short* signal = sink->ChannelMode() == 0   ? left.data()
                                      : sink->ChannelMode() == 1 ? right.data()
                                      : sink->ChannelMode() == 2 ? mono.data()
                                                                 : stereo.data();
                sink->Process(signal, kStereoBytes, peak);
            }
        }
        // The writer thread's work, done here so that every pass is on the disk when it returns.
        if (drain)
            writer.DrainAll();
        ++passes;
        clock.AdvanceMs(125);
        clock.SetNow(start + wallStep + passes * 125 * kMs);
    }

    void Passes(double seconds, int peak, bool drain = true)
    {
        const int n = static_cast<int>(seconds * 8 + 0.5);
        for (int i = 0; i < n; ++i)
            DevicePass(peak, drain);
    }

    // The mono signal of the next passes: every sample value, so a file shows which pass each
    // of its samples came from.
    void MonoValue(short value) { mono.assign(kFrames, value); }

    // How many samples from position from on have the value, up to the first that has not.
    static std::size_t RunOf(const std::vector<std::int16_t>& samples, std::size_t from, std::int16_t value)
    {
        std::size_t n = 0;
        while (from + n < samples.size() && samples[from + n] == value)
            ++n;
        return n;
    }

    static std::vector<std::int16_t> MonoSamples(const std::string& wav)
    {
        const test::WavFacts f = ReadWav(wav);
        std::vector<std::int16_t> out(f.samples.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::int16_t>(test::LeU16(f.samples, 2 * i));
        return out;
    }

    std::unique_ptr<Channel> VoiceChannel(int preRollMs)
    {
        auto ch = MakeChannel(kMono, kVoice);
        ch->SetVOXLevel(5);
        ch->SetVOXTime(1);
        ch->SetPreRoll(preRollMs);
        return ch;
    }

    std::size_t FilesIn(const std::string& folder) const
    {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
            ++n;
        return n;
    }

    test::TempDir dir;
    std::string recordings;
    const double start = EncodeDateTime(DateParts{2013, 8, 5, 10, 0, 0, 0});
    platform::ManualClock clock{start};
    test::RecordingEventSink ui{clock};
    CaptureChannelList list;
    platform::PcmFormat deviceFormat;
    CollectingSink queue;
    RecordingWriter writer; // not started: the test drains it after every pass
    std::vector<short> left, right, mono, stereo;
    int passes = 0;
    double wallStep = 0; // a step of the wall clock (daylight saving, NTP); the tick never jumps
};

TEST(ChannelThreshold, FollowsTheDetectLevel)
{
    const std::pair<int, int> cases[] = {{1, 328}, {5, 1638}, {10, 3277}, {50, 16384}, {100, 32768}};
    for (auto [level, threshold] : cases)
        EXPECT_EQ(Channel::ThresholdOf(level), threshold) << "level " << level;
}

TEST_F(ChannelTest, ANewChannelIsOffAtLevelTenAndNotYetAttached)
{
    Channel ch("Desk", list, deviceFormat, kMono, writer, &queue, clock);
    EXPECT_FALSE(ch.SwitchedOn());
    EXPECT_EQ(ch.VOXLevel(), 10);
    EXPECT_EQ(ch.Threshold(), 3277);
    EXPECT_EQ(ch.DetectTime(), 1);
    EXPECT_FALSE(list.Contains(&ch));
    ch.Attach(list);
    EXPECT_TRUE(list.Contains(&ch));
    ch.Detach();
    EXPECT_FALSE(list.Contains(&ch));
}

struct LevelCase {
    int level;
    int peak;
    bool opens;
};

TEST_F(ChannelTest, OnlyAPeakAboveTheThresholdOpensAFile)
{
    const LevelCase cases[] = {{5, 1638, false}, {5, 1639, true}, {100, 32768, false}, {1, 329, true}};
    for (const LevelCase& c : cases) {
        auto ch = MakeChannel(kMono, kVoice);
        ch->SetVOXLevel(c.level);
        ch->Start();
        DevicePass(c.peak);
        EXPECT_EQ(ch->Recording(), c.opens) << "level " << c.level << " peak " << c.peak;
        ch->Stop();
        ch->Detach();
    }
}

TEST_F(ChannelTest, AVoiceRecordingEndsAtTheFirstPassWithTheWholeDetectTimeOfSilence)
{
    auto ch = MakeChannel(kMono, kVoice);
    ch->SetVOXLevel(5);
    ch->SetVOXTime(2);
    ch->Start();
    Passes(1, 10); // listening: nothing yet
    EXPECT_EQ(FilesIn(recordings), 0u);
    DevicePass(5000); // loud: the file starts with this block
    ASSERT_TRUE(ch->Recording());
    const std::string file = ch->Writer()->FileName();
    Passes(1.875, 10); // silence shorter than the detect time is still written
    EXPECT_TRUE(ch->Recording());
    DevicePass(10); // two whole seconds after the loud block: closed, and not written
    EXPECT_FALSE(ch->Recording());
    EXPECT_DOUBLE_EQ(SoxDuration(file), 2.0);
    ASSERT_EQ(queue.paths.size(), 1u);
    EXPECT_EQ(ReadSidecar(queue.paths[0]).peakLevel, 5000);

    EXPECT_EQ(ui.Messages(),
              (std::vector<std::string>{"VOX Activated for: Desk", "Record started: Desk", "Record complete: Desk"}));
    // Listening (start and every silent pass after the detect time), recording, listening.
    const auto statuses = ui.Statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), std::make_pair(3, 2));
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), std::make_pair(3, 1)), statuses.end());
    EXPECT_EQ(statuses.back(), std::make_pair(3, 2));
    ch->Stop();
    EXPECT_EQ(ui.Statuses().back(), std::make_pair(3, 0));
}

TEST_F(ChannelTest, AManualChannelRecordsAtOnceEvenInSilence)
{
    auto ch = MakeChannel(kMono, kManual);
    ch->Start();
    EXPECT_TRUE(ch->Recording());
    EXPECT_EQ(ui.Statuses(), (std::vector<std::pair<int, int>>{{3, 1}}));
    Passes(2, 0);
    const std::string file = ch->Writer()->FileName();
    ch->Stop();
    EXPECT_EQ(ui.Statuses().back(), std::make_pair(3, 0));
    EXPECT_EQ(ui.Messages(), (std::vector<std::string>{"Record started: Desk", "Record complete: Desk"}));
    EXPECT_DOUBLE_EQ(SoxDuration(file), 2.0);
    EXPECT_EQ(queue.paths.size(), 1u);
}

TEST_F(ChannelTest, AChannelSwitchedOffRecordsNothingHoweverLoud)
{
    auto ch = MakeChannel(kMono, kVoice);
    ch->Start();
    ch->Stop();
    EXPECT_EQ(ui.Statuses().back(), std::make_pair(3, 0));
    Passes(2, 32767);
    EXPECT_EQ(FilesIn(recordings), 0u);
    EXPECT_EQ(ch->LastPeak(), 32767) << "the level meter still moves";
}

TEST_F(ChannelTest, StereoWritesTheWholePassAndTheOtherModesHalfOfIt)
{
    auto stereoCh = MakeChannel(kStereo, kManual, "S");
    auto leftCh = MakeChannel(kLeft, kManual, "L");
    auto rightCh = MakeChannel(kRight, kManual, "R");
    stereoCh->Start();
    leftCh->Start();
    rightCh->Start();
    const std::string files[] = {stereoCh->Writer()->FileName(), leftCh->Writer()->FileName(),
                                 rightCh->Writer()->FileName()};
    Passes(1, 100);
    stereoCh->Stop();
    leftCh->Stop();
    rightCh->Stop();

    const test::WavFacts s = ReadWav(files[0]), l = ReadWav(files[1]), r = ReadWav(files[2]);
    EXPECT_EQ(s.dataSize, 8u * kStereoBytes);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.blockAlign, 4);
    EXPECT_EQ(l.dataSize, 8u * kStereoBytes / 2);
    EXPECT_EQ(l.channels, 1);
    EXPECT_EQ(l.blockAlign, 2);
    // Both sides of the same passes, each in its own file.
    EXPECT_EQ(static_cast<short>(test::LeU16(l.samples, 0)), 100);
    EXPECT_EQ(static_cast<short>(test::LeU16(r.samples, 0)), -100);
    EXPECT_EQ(static_cast<short>(test::LeU16(s.samples, 2)), -100);
    EXPECT_DOUBLE_EQ(SoxDuration(files[1]), 1.0);
    EXPECT_DOUBLE_EQ(SoxDuration(files[0]), 1.0);
}

TEST_F(ChannelTest, ChangingTheModeClosesTheFileAndTheNextStartRecordsTheNewFormat)
{
    auto ch = MakeChannel(kMono, kManual);
    ch->Start();
    Passes(1, 100);
    ch->Detach(); // as the channel dialog does around a mode change
    ch->SetCh(kStereo);
    EXPECT_FALSE(ch->Recording());
    EXPECT_TRUE(ch->SwitchedOn());
    EXPECT_EQ(ch->Format().channels, 2);
    ASSERT_EQ(queue.paths.size(), 1u) << "the closed file reached the queue";
    ch->Attach(list);
    Passes(1, 100);
    EXPECT_EQ(FilesIn(recordings), 1u) << "a manual channel waits for its next start";
    ch->Start();
    Passes(1, 100);
    ch->Stop();
    ASSERT_EQ(queue.paths.size(), 2u);
    EXPECT_EQ(ReadWav(ReadSidecar(queue.paths[1]).audioPath).channels, 2);
    EXPECT_EQ(ui.Messages(), (std::vector<std::string>{"Record started: Desk", "Record complete: Desk",
                                                       "Record started: Desk", "Record complete: Desk"}));
}

TEST_F(ChannelTest, AReopenedDeviceResumesASwitchedOnChannelAtTheNewRate)
{
    auto on = MakeChannel(kMono, kManual, "On");
    auto off = MakeChannel(kMono, kManual, "Off");
    on->Start();
    platform::PcmFormat newFormat;
    newFormat.sampleRate = 16000;
    {
        std::lock_guard lock(list);
        for (CaptureSink* sink : list.LockedItems())
            sink->DeviceFormatChanged(newFormat);
        for (CaptureSink* sink : list.LockedItems())
            sink->ResumeAfterReopen();
    }
    EXPECT_TRUE(on->Recording());
    EXPECT_EQ(on->Writer()->Format().samplesPerSec, 16000u);
    EXPECT_FALSE(off->Recording());
    EXPECT_EQ(queue.paths.size(), 1u);
}

TEST_F(ChannelTest, TheMinimumLengthComesFromTheChannel)
{
    auto ch = MakeChannel(kMono, kVoice);
    ch->SetVOXLevel(5);
    ch->SetVOXTime(2);
    ch->SetMinimumLength(5);
    ch->Start();
    Passes(5, 5000);
    Passes(2, 0);
    EXPECT_FALSE(ch->Recording());
    EXPECT_TRUE(queue.paths.empty());
    EXPECT_EQ(FilesIn(recordings), 0u);
    for (const auto& e : fs::directory_iterator(dir.file("data")))
        EXPECT_NE(e.path().extension(), ".orva") << e.path();
}

// Switched on again (or made voice-activated) while a file is open: the file still ends at the
// next detect time of silence instead of staying open for ever.
TEST_F(ChannelTest, AVoiceRecordingRunningAtASecondSwitchOnOrAModeChangeStillEndsInSilence)
{
    auto again = MakeChannel(kMono, kVoice, "Again");
    again->SetVOXLevel(5);
    auto changed = MakeChannel(kMono, kManual, "Changed");
    changed->SetVOXLevel(5);
    again->Start();
    changed->Start();
    DevicePass(5000);
    ASSERT_TRUE(again->Recording());
    ASSERT_TRUE(changed->Recording());
    again->Start();
    changed->SetMode(kVoice);
    Passes(1.5, 10);
    EXPECT_FALSE(again->Recording());
    EXPECT_FALSE(changed->Recording());
    EXPECT_EQ(queue.paths.size(), 2u);
    again->Stop();
    changed->Stop();
}

// A split begins a new file, and the panel is told "Recording" again: it counts each file's
// time from the file's own start.
TEST_F(ChannelTest, ASplitTellsThePanelThatANewFileRecords)
{
    auto ch = MakeChannel(kMono, kManual);
    ch->Start();
    Passes(30, 10);
    EXPECT_EQ(ui.Statuses(), (std::vector<std::pair<int, int>>{{3, 1}}));
    Passes(31, 10); // over the one-minute split
    ASSERT_EQ(queue.paths.size(), 1u) << "the first file was closed by the split";
    EXPECT_EQ(ui.Statuses(), (std::vector<std::pair<int, int>>{{3, 1}, {3, 1}}));
    Passes(10, 10);
    EXPECT_EQ(ui.Statuses().size(), 2u) << "nothing more while the file goes on";
    ch->Stop();
    ch->Detach();
}

// Durations follow the monotonic tick: a step of the wall clock neither ends a voice
// recording's hold time early nor cuts a split early.
TEST_F(ChannelTest, AWallClockStepChangesNeitherTheVoiceHoldTimeNorTheSplit)
{
    const double hour = 1.0 / 24.0;
    for (const double step : {hour, -hour}) {
        auto voice = MakeChannel(kMono, kVoice, "V");
        voice->SetVOXLevel(5);
        voice->SetVOXTime(2);
        auto manual = MakeChannel(kMono, kManual, "M");
        voice->Start();
        manual->Start();
        DevicePass(5000);
        Passes(0.5, 10);
        wallStep += step; // in the middle of the hold time
        Passes(1.375, 10);
        EXPECT_TRUE(voice->Recording()) << "step " << step * 24 << " h";
        DevicePass(10);
        EXPECT_FALSE(voice->Recording()) << "step " << step * 24 << " h";
        Passes(57.75, 10); // just short of the one-minute split
        EXPECT_TRUE(manual->Recording());
        manual->Stop();
        voice->Stop();
        manual->Detach();
        voice->Detach();
    }
    ASSERT_EQ(queue.paths.size(), 4u);
    for (const std::string& p : queue.paths) {
        const SidecarRecord r = ReadSidecar(p);
        EXPECT_DOUBLE_EQ(SoxDuration(r.audioPath), r.channelName == "V" ? 2.0 : 59.875) << r.channelName;
    }
}

// A bridge that checks, whenever a status is posted, whether another thread could take the
// device's channel-list lock at that moment: a panel that is slow to take a status must not
// hold up the capture of the device.
class LockProbeBridge final : public common::EventSink {
public:
    LockProbeBridge(CaptureChannelList& list, const platform::Clock& clock) : EventSink(clock), list_(list)
    {
        common::SetSink(this);
    }
    ~LockProbeBridge() override { common::SetSink(nullptr); }
    void PostStatus(int, common::ChannelStatus) override
    {
        bool free = false;
        std::thread([&] {
            free = list_.try_lock();
            if (free)
                list_.unlock();
        }).join();
        lockHeldWhilePosting = lockHeldWhilePosting || !free;
        ++posts;
    }
    void PostLog(common::LogLine) override {}
    void ShowError(const std::string&, const std::string&) override {}
    void Post(std::function<void()> fn) override { fn(); }
    bool lockHeldWhilePosting = false;
    int posts = 0;

private:
    CaptureChannelList& list_;
};

TEST_F(ChannelTest, StatusesArePostedWithoutHoldingTheDevicesChannelListLock)
{
    auto manual = MakeChannel(kMono, kManual, "M");
    auto voice = MakeChannel(kMono, kVoice, "V");
    voice->SetVOXLevel(5);
    LockProbeBridge probe(list, clock);
    manual->Start();
    voice->Start();
    Passes(1, 5000); // the voice channel opens a file
    Passes(2, 0);    // and closes it
    manual->Stop();
    voice->Stop();
    EXPECT_EQ(probe.posts, 6);
    EXPECT_FALSE(probe.lockHeldWhilePosting);
}

// A bridge that allocates nothing itself, so that the count shows the channel's own.
class QuietBridge final : public common::EventSink {
public:
    explicit QuietBridge(const platform::Clock& clock) : EventSink(clock) { common::SetSink(this); }
    ~QuietBridge() override { common::SetSink(nullptr); }
    void PostStatus(int, common::ChannelStatus) override {}
    void PostLog(common::LogLine) override {}
    void ShowError(const std::string&, const std::string&) override {}
    void Post(std::function<void()> fn) override { fn(); }
};

TEST_F(ChannelTest, APassAllocatesNothingWhileRecordingOrListening)
{
    QuietBridge quiet(clock);
    auto manual = MakeChannel(kStereo, kManual, "M");
    auto voice = MakeChannel(kLeft, kVoice, "V");
    voice->SetVOXLevel(50);
    voice->SetPreRoll(config::kMaxPreRollMs); // the history it keeps is sized beforehand
    manual->Start();
    voice->Start();
    DevicePass(1000); // the file's first block sets its start time in the sidecar, as opening does
    test::CountThisThreadsAllocations(true);
    Passes(5, 1000); // the manual channel writes, the voice channel listens; both threads' work
    test::CountThisThreadsAllocations(false);
    EXPECT_EQ(test::ThisThreadsAllocations(), 0);
    manual->Stop();
    voice->Stop();
}

TEST_F(ChannelTest, AFileThatCannotOpenOnTheCaptureThreadIsReportedOnceAndTriedAgain)
{
    auto ch = MakeChannel(kMono, kVoice);
    ch->SetVOXLevel(5);
    const std::string gone = dir.file("later");
    ch->SetFolder(gone);
    ch->Start();
    Passes(2, 5000); // loud, but the folder is missing
    EXPECT_FALSE(ch->Recording());
    EXPECT_EQ(ui.Errors().size(), 1u);
    const auto messages = ui.Messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("Recording failed for Desk: ", 0) == 0; }),
              1);
    EXPECT_EQ(ui.Statuses().back(), std::make_pair(3, 2)) << "the panel shows listening, not recording";

    fs::create_directories(gone);
    Passes(1, 5000);
    EXPECT_TRUE(ch->Recording());
    EXPECT_TRUE(ui.HasMessage("Record started: Desk"));
    ch->Stop();
}

TEST_F(ChannelTest, AManualRecordingWhoseNextFileCannotOpenResumesWhenItCan)
{
    auto ch = MakeChannel(kMono, kManual);
    const std::string folder = dir.file("moving");
    fs::create_directories(folder);
    ch->SetFolder(folder);
    ch->Start();
    Passes(30, 100);
    fs::rename(folder, dir.file("moved")); // the split at one minute cannot open its file
    Passes(31, 100);
    EXPECT_FALSE(ch->Recording());
    EXPECT_EQ(ui.Statuses().back(), std::make_pair(3, 0)) << "not shown as recording";
    EXPECT_EQ(ui.Errors().size(), 1u);
    ASSERT_EQ(queue.paths.size(), 1u) << "the file before the split was still closed and handed on";
    fs::create_directories(folder);
    Passes(1.5, 100);
    EXPECT_TRUE(ch->Recording());
    EXPECT_EQ(ui.Statuses().back(), std::make_pair(3, 1));
    ch->Stop();
    EXPECT_EQ(queue.paths.size(), 2u);
}

// A folder mounted late (a network or USB folder): the channel stays switched on, says so
// once, and starts recording as soon as the folder can be written.
TEST_F(ChannelTest, AFolderThatCannotBeWrittenAtSwitchOnIsTriedEverySecondUntilItCan)
{
    auto ch = MakeChannel(kMono, kManual);
    const std::string late = dir.file("late");
    ch->SetFolder(late);
    EXPECT_NO_THROW(ch->Start());
    EXPECT_TRUE(ch->SwitchedOn());
    EXPECT_FALSE(ch->Recording());
    Passes(5, 100);
    EXPECT_FALSE(ch->Recording());
    const auto messages = ui.Messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("Recording failed for Desk: ", 0) == 0; }),
              1);
    EXPECT_FALSE(ui.HasMessage("Record started: Desk"));
    EXPECT_EQ(ui.Statuses().back(), std::make_pair(3, 0)) << "not shown as recording";

    fs::create_directories(late);
    Passes(1.5, 100);
    ASSERT_TRUE(ch->Recording());
    EXPECT_EQ(ui.Statuses().back(), std::make_pair(3, 1));
    EXPECT_TRUE(ui.HasMessage("Record started: Desk"));
    ch->Stop();
    ASSERT_EQ(queue.paths.size(), 1u);
}

struct PreRollCase {
    int preRollMs;
    double quietSeconds; // listened to before the first loud pass
    double written;      // seconds of pre-roll in the file
};

// A voice-activated file begins with the sound before its first loud block, as much as the
// setting asks for and the channel has heard since it was switched on; the sidecar's start
// moves back by exactly that, and the minimum length still counts from the loud block.
TEST_F(ChannelTest, AVoiceFileBeginsWithThePreRollAndItsStartMovesBackByIt)
{
    const PreRollCase cases[] = {
        {1000, 3, 1.0}, {1000, 0.5, 0.5}, {0, 3, 0}, {5000, 6, 5.0}, {300, 2, 0.3},
    };
    for (const PreRollCase& c : cases) {
        const std::string at = "pre-roll " + std::to_string(c.preRollMs) + " after " + std::to_string(c.quietSeconds);
        auto ch = VoiceChannel(c.preRollMs);
        ch->Start();
        MonoValue(7);
        Passes(c.quietSeconds, 10);
        const double loud = clock.Now();
        MonoValue(1000);
        Passes(2, 5000);
        MonoValue(7);
        Passes(1, 10); // the detect time: seven passes written, the eighth closes
        ASSERT_FALSE(ch->Recording()) << at;
        ASSERT_FALSE(queue.paths.empty()) << at;
        const SidecarRecord r = ReadSidecar(queue.paths.back());
        const std::vector<std::int16_t> samples = MonoSamples(r.audioPath);
        const auto preRoll = static_cast<std::size_t>(std::lround(c.written * kRate));
        EXPECT_EQ(RunOf(samples, 0, 7), preRoll) << at;
        EXPECT_EQ(RunOf(samples, preRoll, 1000), std::size_t{2 * kRate}) << at;
        EXPECT_EQ(samples.size(), preRoll + 2 * kRate + 7 * kFrames) << at;
        EXPECT_NEAR(r.startTime, loud - c.written / 86400.0, kMs) << at;
        EXPECT_NEAR((r.endTime - r.startTime) * 86400.0, static_cast<double>(samples.size()) / kRate, 1e-3) << at;
        ch->Stop();
        ch->Detach();
    }
}

struct KeepCase {
    double loudSeconds;
    bool kept;
};

// The pre-roll lies below the detect level: it does not make an utterance long enough to keep.
TEST_F(ChannelTest, TheMinimumLengthCountsFromTheLoudBlockNotFromThePreRoll)
{
    const KeepCase cases[] = {{2, false}, {2.5, true}};
    for (const KeepCase& c : cases) {
        queue.paths.clear();
        auto ch = VoiceChannel(1000);
        ch->SetMinimumLength(1);
        ch->Start();
        Passes(3, 10);
        Passes(c.loudSeconds, 5000);
        Passes(1, 10);
        ASSERT_FALSE(ch->Recording());
        EXPECT_EQ(queue.paths.size(), c.kept ? 1u : 0u) << c.loudSeconds << " s loud";
        ch->Stop();
        ch->Detach();
    }
}

// The next utterance's pre-roll holds only what no file has: the sound since the last file
// closed (with the pass that closed it), never the end of that file again.
TEST_F(ChannelTest, APreRollNeverRepeatsTheEndOfThePreviousFile)
{
    auto ch = VoiceChannel(2000);
    ch->Start();
    MonoValue(7);
    Passes(3, 10);
    MonoValue(1000);
    Passes(1, 5000);
    MonoValue(7);
    Passes(0.875, 10);
    MonoValue(9);
    DevicePass(10); // closes the first file and is not written
    ASSERT_FALSE(ch->Recording());
    Passes(0.375, 10);
    MonoValue(1000);
    DevicePass(5000);
    ASSERT_TRUE(ch->Recording());
    ch->Stop();
    ASSERT_EQ(queue.paths.size(), 2u);
    const std::vector<std::int16_t> first = MonoSamples(ReadSidecar(queue.paths[0]).audioPath);
    const std::vector<std::int16_t> second = MonoSamples(ReadSidecar(queue.paths[1]).audioPath);
    EXPECT_EQ(RunOf(first, 0, 7), std::size_t{2 * kRate});
    EXPECT_EQ(RunOf(second, 0, 9), std::size_t{4 * kFrames});
    EXPECT_EQ(second.size(), std::size_t{5 * kFrames});
}

// A writer further behind than its ring holds (a disk that hangs): the capture side fills the
// ring up to the pre-roll it keeps and counts the rest as a gap, so the file still begins
// with the whole pre-roll.
TEST_F(ChannelTest, APreRollSurvivesAWriterFurtherBehindThanTheRing)
{
    auto ch = VoiceChannel(1000);
    ch->Start();
    MonoValue(7);
    Passes(3, 10);
    MonoValue(1000);
    Passes(8.5, 5000, false); // eight seconds fit the ring
    writer.DrainAll();
    ch->Stop();
    ASSERT_EQ(queue.paths.size(), 1u);
    const std::vector<std::int16_t> samples = MonoSamples(ReadSidecar(queue.paths[0]).audioPath);
    EXPECT_EQ(RunOf(samples, 0, 7), std::size_t{kRate});
    EXPECT_EQ(RunOf(samples, kRate, 1000), std::size_t{64 * kFrames});
}

// Switched off and on again, a channel has heard nothing in between: the sound from before the
// switch-off is no pre-roll of the next file.
TEST_F(ChannelTest, APreRollTakesNothingFromBeforeASwitchOn)
{
    auto ch = VoiceChannel(1000);
    ch->Start();
    MonoValue(9);
    Passes(2, 10);
    ch->Stop();
    ch->Start();
    MonoValue(7);
    Passes(0.25, 10);
    MonoValue(1000);
    DevicePass(5000);
    ch->Stop();
    ASSERT_EQ(queue.paths.size(), 1u);
    const SidecarRecord r = ReadSidecar(queue.paths[0]);
    const std::vector<std::int16_t> samples = MonoSamples(r.audioPath);
    EXPECT_EQ(RunOf(samples, 0, 7), std::size_t{2 * kFrames});
    EXPECT_EQ(samples.size(), std::size_t{3 * kFrames});
}

// Blocks stamped with when they were captured, as a capture that was held up delivers them:
// each sample lands where its capture time says, the time the sound server lost is silence,
// audio whose place was already written is dropped with a log line, and after a very long
// break the recording ends and a new one begins.
class CaptureTimesTest : public ChannelTest {
protected:
    // A block of the mono signal value, captured ms after the start.
    void PassAt(std::int64_t ms, short value)
    {
        MonoValue(value);
        {
            std::lock_guard lock(list);
            for (CaptureSink* sink : list.LockedItems())
                sink->ProcessAt(mono.data(), kStereoBytes, 5000, CaptureTime{start + ms * kMs, tick0 + ms});
        }
        writer.DrainAll();
    }

    // The files of the channel, each as its samples and its sidecar's length in samples.
    struct File {
        std::vector<std::int16_t> samples;
        double sidecarSamples;
    };
    std::vector<File> Files() const
    {
        std::vector<File> out;
        for (const std::string& p : queue.paths) {
            const SidecarRecord r = ReadSidecar(p);
            out.push_back({MonoSamples(r.audioPath), (r.endTime - r.startTime) * 86400.0 * kRate});
        }
        return out;
    }

    const std::int64_t tick0 = clock.TickMs();
};

TEST_F(CaptureTimesTest, LostAudioIsSilenceAndRepeatedTimeIsDroppedSoEveryFileKeepsInStep)
{
    struct Case {
        const char* what;
        std::int64_t secondBlockMs;       // the block after the first second of audio
        std::vector<std::size_t> lengths; // samples of each file, in seconds * kRate
        std::size_t silence;              // samples of silence after the first second
        const char* logged;
    };
    const Case cases[] = {
        {"in step", 1000, {2 * kRate}, 0, nullptr},
        {"a wobble is let be", 1060, {2 * kRate}, 0, nullptr},
        {"3 s lost", 4000, {5 * kRate}, 3 * kRate, nullptr},
        {"0.5 s repeated",
         500,
         {2 * kRate - kRate / 2},
         0,
         "Audio of 0.500 s for Desk came after its place in the recording was written and was dropped"},
        {"lost across the split", 59500, {60 * kRate, kRate / 2}, 58 * kRate + kRate / 2, nullptr},
        {"a break of an hour", 3600000, {kRate, kRate}, 0, nullptr},
    };
    for (const Case& c : cases) {
        queue.paths.clear();
        auto ch = MakeChannel(kMono, kManual);
        ch->Start();
        for (int i = 0; i < 8; ++i)
            PassAt(i * 125, 1);
        for (int i = 0; i < 8; ++i)
            PassAt(c.secondBlockMs + i * 125, 2);
        ch->Stop();
        ch->Detach();
        const std::vector<File> files = Files();
        ASSERT_EQ(files.size(), c.lengths.size()) << c.what;
        for (std::size_t f = 0; f < files.size(); ++f) {
            EXPECT_EQ(files[f].samples.size(), c.lengths[f]) << c.what << ": file " << f;
            EXPECT_NEAR(files[f].sidecarSamples, static_cast<double>(files[f].samples.size()),
                        platform::kGapToleranceMs * kRate / 1000)
                << c.what << ": the sidecar says what the file holds, file " << f;
        }
        const std::vector<std::int16_t>& first = files[0].samples;
        EXPECT_EQ(RunOf(first, 0, 1), static_cast<std::size_t>(kRate)) << c.what;
        if (c.silence > 0) {
            EXPECT_EQ(RunOf(first, kRate, 0), std::min(c.silence, first.size() - kRate)) << c.what;
        }
        if (c.logged) {
            EXPECT_TRUE(ui.HasMessage(c.logged)) << c.what;
        }
        for (const std::string& m : ui.Messages()) {
            if (!c.logged || m != c.logged) {
                EXPECT_EQ(m.find("Audio of "), std::string::npos) << c.what << ": " << m;
            }
        }
        ui.Clear();
    }
}

} // namespace
} // namespace orva::engine
