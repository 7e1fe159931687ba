// The compression queue with several workers: files start in the order they came, each
// recording is converted once, the queue files on the disk are exact at any moment (so a
// kill -9 loses nothing), every worker keeps its own in-work marker, and after a crash the
// recordings that were in work are converted one at a time, so a recording that kills the
// converter is set aside without taking innocent ones with it.
#include "compress/CodecLayer.h"
#include "compress/ConversionMarker.h"
#include "compress/CrashRecovery.h"
#include "config/Config.h"
#include "compress/FormatTagDetails.h"
#include "compress/CompressionQueue.h"
#include "common/EventLog.h"
#include "support/ChildProcess.h"

#include "QueueTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orva::compress {
namespace {

namespace fs = std::filesystem;
using engine::SidecarRecord;
using test::FileExists;
using test::ReadFile;

// Holds every conversion at its first chunk until released, and tells which recordings got
// that far.
class Gate {
public:
    void Chunk(const std::string& sidecar)
    {
        std::unique_lock lock(mutex_);
        if (!seen_.insert(sidecar).second)
            return;
        order_.push_back(sidecar);
        cv_.notify_all();
        // A safety limit only: a test that never releases must fail, not hang.
        cv_.wait_for(lock, std::chrono::seconds(120), [&] { return released_; });
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    std::size_t Count() const
    {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }
    std::vector<std::string> Order() const
    {
        std::lock_guard lock(mutex_);
        return order_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::set<std::string> seen_;
    std::vector<std::string> order_;
    bool released_ = false;
};

// Each conversion waits at its first chunk; the one that makes `count` in work together ends
// the process once every file has been handed in, so that many markers are left, none
// finished.
void KillWhenInWork(std::mutex& m, std::set<std::string>& seen, const std::string& sidecar, std::size_t count,
                    const std::atomic<bool>& allHandedIn)
{
    bool last = false;
    {
        std::lock_guard lock(m);
        if (!seen.insert(sidecar).second)
            return;
        last = seen.size() == count;
    }
    if (last) {
        while (!allHandedIn.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::raise(SIGKILL);
    }
    for (;;)
        ::pause();
}

class QueueParallel : public testing::Test {
protected:
    // What recovery rebuilds a damaged record from: the defaults unless a test says otherwise.
    config::SettingsRecord settings;

    // The queue as the program runs it: every result line goes to the event log too, so the
    // log shows starts and results in the order they happened.
    std::unique_ptr<CompressionQueue> Make(int workers)
    {
        auto p = std::make_unique<CompressionQueue>(folders.base, workers);
        p->SetOnMessage([this](const std::string& m, const std::string& s) {
            common::WriteLog(m);
            results(m, s);
        });
        return p;
    }

    // n recordings "r0".."r<n-1>", recorded in that order, alternately codec WAV and MP3.
    // A run with the given number of workers that hands in every recording and is killed once
    // each worker has one in work; returns the signal that ended it.
    int KilledWithAllInWork(const std::vector<test::Recording>& recs, int workers)
    {
        return test::InChild([&] {
            auto p = Make(workers);
            std::mutex m;
            std::set<std::string> seen;
            std::atomic<bool> handedIn{false};
            for (int i = 0; i < p->Workers(); ++i) {
                RecordingConverter* c = &p->Converter(i);
                c->OnChunk = [&, c] { KillWhenInWork(m, seen, c->SidecarPath(), std::size_t(workers), handedIn); };
            }
            for (const auto& r : recs)
                p->Add(r.sidecar);
            handedIn = true;
            ::pause();
        });
    }

    std::vector<test::Recording> Recordings(int n, double seconds = 0.5)
    {
        std::vector<test::Recording> out;
        for (int i = 0; i < n; ++i) {
            test::RecordingSpec spec;
            spec.name = "r" + std::to_string(i);
            spec.startTime = 45000.25 + i / 1440.0;
            spec.outputKind = i % 2;
            spec.seconds = seconds;
            spec.format = *CodecLayer::StandardFormat(kTagImaAdpcm, 1, spec.rate);
            spec.mp3 = test::Mp3Cbr();
            out.push_back(MakeRecording(folders, spec));
        }
        return out;
    }

    static std::string Lines(const std::vector<test::Recording>& recs)
    {
        std::string text;
        for (const auto& r : recs)
            text += r.sidecar + "\r\n";
        return text;
    }

    // The queue's own lines: starts and results, in the order they were logged.
    std::vector<std::string> QueueLines() const
    {
        std::vector<std::string> out;
        for (const auto& m : folders.ui.Messages())
            if (m.rfind("Compression started for: ", 0) == 0 || m.rfind("File: ", 0) == 0 ||
                m.rfind("Unable to compress file: ", 0) == 0)
                out.push_back(m);
        return out;
    }

    std::vector<std::string> Markers() const { return ConversionMarker::FindAll(folders.base); }

    test::QueueFolders folders;
    test::QueueResults results;
};

TEST_F(QueueParallel, WorkersDefaultToTheCoresButOneAndAtLeastOne)
{
    EXPECT_EQ(CompressionQueue::WorkerCount(3), 3);
    EXPECT_EQ(CompressionQueue::WorkerCount(1), 1);
    const int cores = int(std::thread::hardware_concurrency());
    EXPECT_EQ(CompressionQueue::WorkerCount(0), std::max(1, cores - 1));
    EXPECT_EQ(Make(0)->Workers(), 1) << "never no worker";
}

TEST_F(QueueParallel, SeveralWorkersStartInFileOrderConvertEachRecordingOnceAndKeepTheListsExact)
{
    const auto recs = Recordings(7);
    Gate gate;
    auto p = Make(3);
    for (int i = 0; i < p->Workers(); ++i) {
        RecordingConverter* c = &p->Converter(i);
        c->OnChunk = [&gate, c] { gate.Chunk(c->SidecarPath()); };
    }
    for (const auto& r : recs)
        p->Add(r.sidecar);
    p->Add(recs[1].sidecar); // handed in twice: still one conversion

    ASSERT_TRUE(test::PollUntil([&] { return gate.Count() == 3; }, std::chrono::seconds(60)))
        << "three conversions at once";
    // What a kill now would leave: every file still waiting, those in work included, in order,
    // and one marker per worker, each naming its own recording.
    EXPECT_EQ(ReadFile(folders.base + CompressionQueue::kQueueFileName), Lines(recs));
    EXPECT_EQ(ReadFile(folders.base + CompressionQueue::kBrokenFileName), "");
    const auto markers = Markers();
    ASSERT_EQ(markers.size(), 3u);
    std::set<std::string> marked;
    for (const auto& m : markers)
        marked.insert(ConversionMarker(m).Read()->sidecarPath);
    EXPECT_EQ(marked, (std::set<std::string>{recs[0].sidecar, recs[1].sidecar, recs[2].sidecar}));
    gate.Release();

    ASSERT_TRUE(results.WaitFor(recs.size()));
    ASSERT_TRUE(test::PollUntil([&] { return ReadFile(folders.base + CompressionQueue::kQueueFileName).empty(); },
                                std::chrono::seconds(30)))
        << "the emptied queue is on the disk before the program ends";
    p.reset();

    std::vector<std::string> started;
    for (const auto& r : recs)
        started.push_back("Compression started for: " + CompressionQueue::DisplayName(r.sidecar));
    std::vector<std::string> startLines;
    for (const auto& l : QueueLines())
        if (l.rfind("Compression started for: ", 0) == 0)
            startLines.push_back(l);
    EXPECT_EQ(startLines, started) << "in file order, each once";
    std::multiset<std::string> done;
    for (const auto& m : results.Messages())
        done.insert(m);
    for (const auto& r : recs) {
        EXPECT_EQ(done.count("File: " + CompressionQueue::DisplayName(r.sidecar) + " compressed."), 1u) << r.sidecar;
        EXPECT_EQ(engine::ReadSidecar(r.sidecar).status, SidecarRecord::kCompressed) << r.sidecar;
    }
    EXPECT_EQ(results.Messages().size(), recs.size());
    EXPECT_TRUE(Markers().empty());
    EXPECT_EQ(ReadFile(folders.base + CompressionQueue::kBrokenFileName), "");
}

// At startup the recovery hands in recordings before the saved queue is loaded: saving the
// queue then must keep what the saved one listed, or a kill at that moment would lose it.
TEST_F(QueueParallel, FilesHandedInBeforeTheSavedQueueIsLoadedKeepItOnTheDisk)
{
    const auto recs = Recordings(3);
    test::WriteFile(folders.base + CompressionQueue::kQueueFileName,
                    recs[1].sidecar + "\r\n" + recs[2].sidecar + "\r\n");
    Gate gate;
    auto p = Make(2);
    for (int i = 0; i < p->Workers(); ++i) {
        RecordingConverter* c = &p->Converter(i);
        c->OnChunk = [&gate, c] { gate.Chunk(c->SidecarPath()); };
    }
    p->Add(recs[0].sidecar); // recovered after a crash, or recorded already
    const std::vector<test::Recording> savedFirst{recs[1], recs[2], recs[0]};
    EXPECT_EQ(ReadFile(folders.base + CompressionQueue::kQueueFileName), Lines(savedFirst));
    p->LoadQueue();
    EXPECT_EQ(ReadFile(folders.base + CompressionQueue::kQueueFileName), Lines(savedFirst))
        << "the last run's queue stays ahead of what this run handed in";
    gate.Release();
    ASSERT_TRUE(results.WaitFor(3));
    p.reset();
    EXPECT_EQ(results.Messages().size(), 3u);
    EXPECT_EQ(ReadFile(folders.base + CompressionQueue::kQueueFileName), "");
}

// kill -9 with three conversions in work: the lists on the disk are whole and in order, every
// worker's marker counts its recording, and the next run converts everything once, the three
// suspects one at a time.
TEST_F(QueueParallel, AKillWithSeveralConversionsInWorkLosesNothingAndConvertsNothingTwice)
{
    const auto recs = Recordings(5);
    ASSERT_EQ(KilledWithAllInWork(recs, 3), SIGKILL);
    EXPECT_EQ(ReadFile(folders.base + CompressionQueue::kQueueFileName), Lines(recs));
    EXPECT_EQ(ReadFile(folders.base + CompressionQueue::kBrokenFileName), "");
    std::set<std::string> marked;
    for (const auto& m : Markers()) {
        const auto entry = ConversionMarker(m).Read();
        ASSERT_TRUE(entry) << m;
        EXPECT_EQ(entry->attempts, 1) << m;
        marked.insert(entry->sidecarPath);
    }
    EXPECT_EQ(marked, (std::set<std::string>{recs[0].sidecar, recs[1].sidecar, recs[2].sidecar}));

    folders.ui.Clear();
    {
        auto p = Make(3);
        EXPECT_EQ(RecoverCrashedRecordings(folders.data, *p, settings), 0) << "all of them were listed";
        p->LoadQueue();
        ASSERT_TRUE(results.WaitFor(recs.size()));
    }
    const auto lines = QueueLines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 6),
        (std::vector<std::string>{"Compression started for: r0", "File: r0 compressed.", "Compression started for: r1",
                                  "File: r1 compressed.", "Compression started for: r2", "File: r2 compressed."}))
        << "the suspects of the crash, one at a time";
    for (const auto& r : recs) {
        const std::string name = CompressionQueue::DisplayName(r.sidecar);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Compression started for: " + name), 1) << name;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "File: " + name + " compressed."), 1) << name;
        EXPECT_EQ(engine::ReadSidecar(r.sidecar).status, SidecarRecord::kCompressed) << name;
    }
    EXPECT_TRUE(Markers().empty());
    EXPECT_EQ(ReadFile(folders.base + CompressionQueue::kQueueFileName), "");
    EXPECT_EQ(ReadFile(folders.base + CompressionQueue::kBrokenFileName), "");
}

// A recording that kills the converter, in work beside an innocent one: the first crash
// counts both, so the next run tries them alone; the culprit's second crash sets it aside,
// the innocent one is compressed.
TEST_F(QueueParallel, ARecordingThatKillsTheConverterBesideAnotherIsSetAsideAlone)
{
    const auto recs = Recordings(3);
    const std::string killer = recs[0].sidecar, innocent = recs[1].sidecar;
    // Run 1: both in work, then the crash.
    ASSERT_EQ(KilledWithAllInWork(recs, 2), SIGKILL);
    ASSERT_EQ(Markers().size(), 2u);
    // Run 2: only the killer's conversion ends the program.
    ASSERT_EQ(test::InChild([&] {
                  auto p = Make(2);
                  for (int i = 0; i < p->Workers(); ++i) {
                      RecordingConverter* c = &p->Converter(i);
                      c->OnChunk = [c, &killer] {
                          if (c->SidecarPath() == killer)
                              ::raise(SIGKILL);
                      };
                  }
                  RecoverCrashedRecordings(folders.data, *p, settings);
                  p->LoadQueue();
                  ::pause();
              }),
              SIGKILL);

    folders.ui.Clear();
    {
        auto p = Make(2);
        RecoverCrashedRecordings(folders.data, *p, settings);
        p->LoadQueue();
        ASSERT_TRUE(results.WaitFor(3));
    }
    std::multiset<std::string> messages;
    for (const auto& m : results.Messages())
        messages.insert(m);
    EXPECT_EQ(messages,
              (std::multiset<std::string>{
                  "Unable to compress file: r0 Its compression ended the program 2 times; the file is set aside.",
                  "File: r1 compressed.", "File: r2 compressed."}));
    EXPECT_EQ(engine::ReadSidecar(killer).status, SidecarRecord::kFailed);
    EXPECT_EQ(engine::ReadSidecar(innocent).status, SidecarRecord::kCompressed);
    EXPECT_EQ(ReadFile(folders.base + CompressionQueue::kBrokenFileName), killer + "\r\n");
    EXPECT_EQ(ReadFile(folders.base + CompressionQueue::kQueueFileName), "");
    EXPECT_TRUE(Markers().empty());
}

} // namespace
} // namespace orva::compress
