/*
 * Tests the compression queue end to end. Each test builds recordings through the fixture, hands
 * their sidecar paths to a CompressionQueue, and waits on the shared result recorder for a number
 * of reported results. It then checks the result messages, the log lines, the sidecar status, and
 * the queue and broken files written in the base folder. Hooks on the queue's converter (OnChunk)
 * pause, watch or stall the worker thread mid-conversion, so tests can add files during a
 * conversion, shut down part way, or read the worker's priority and name. The last test swaps in
 * an event sink whose posted calls run only on demand, to show where the done step runs.
 */
#include "compress/CodecLayer.h"
#include "compress/FormatTagDetails.h"
#include "compress/CompressionQueue.h"
#include "support/ChildProcess.h"

#include "QueueTestKit.h"
#include "platform/SystemClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace orva::compress {
namespace {

using engine::SidecarRecord;
using test::FileExists;
using test::MakeRecording;
using test::ReadFile;
using test::RecordingSpec;

// Appended to "Unable to compress file: <name>"; its leading space joins it straight onto the
// name.
constexpr const char* kNotCompressed = " Please verify compression options.";

// rfind from position 0 is a prefix test, so only messages that begin with the prefix are kept, in
// their logged order.
std::vector<std::string> StartedLines(const test::RecordingEventSink& ui)
{
    std::vector<std::string> out;
    for (const auto& m : ui.Messages())
        if (m.rfind("Compression started for: ", 0) == 0)
            out.push_back(m);
    return out;
}

class QueueProcessor : public testing::Test {
protected:
    // Every queue reports into the fixture's recorder, which is what WaitFor counts; the lambda
    // captures this, so a queue must not outlive the fixture.
    std::unique_ptr<CompressionQueue> Make()
    {
        auto p = std::make_unique<CompressionQueue>(folders.base);
        p->SetOnMessage([this](const std::string& m, const std::string& s) { results(m, s); });
        return p;
    }

    // Builds one recording in IMA ADPCM at the spec's default rate and carries a CBR MP3 setting,
    // so the same helper serves both outputKind 0 and 1.
    test::Recording Rec(const std::string& name, int outputKind = 0, double seconds = 0.5)
    {
        RecordingSpec spec;
        spec.name = name;
        spec.outputKind = outputKind;
        spec.seconds = seconds;
        // The dereference relies on StandardFormat yielding a format for mono IMA ADPCM at this
        // rate.
        spec.format = *CodecLayer::StandardFormat(kTagImaAdpcm, 1, spec.rate);
        spec.mp3 = test::Mp3Cbr();
        return MakeRecording(folders, spec);
    }

    // Reads the sidecar from disk each time, so the check sees what the queue actually wrote.
    int Status(const test::Recording& r) { return engine::ReadSidecar(r.sidecar).status; }
    // Both files sit in the base folder and hold one sidecar path per entry, each ending in
    // "\r\n".
    std::string QueueFile() { return ReadFile(folders.base + CompressionQueue::kQueueFileName); }
    std::string BrokenFile() { return ReadFile(folders.base + CompressionQueue::kBrokenFileName); }

    test::QueueFolders folders;
    test::QueueResults results;
};

TEST_F(QueueProcessor, EachFileIsStartedAndReportedWithItsLine)
{
    const auto a = Rec("rec-001");
    const auto b = Rec("rec-002", 1);
    const auto c = Rec("rec-003");
    // The sidecar stays while its audio is gone, so rec-003 is still started, then fails and goes
    // to the broken list.
    std::filesystem::remove(c.audio);
    {
        // The queue is destroyed at the end of this block, which writes the queue and broken files
        // checked below.
        auto p = Make();
        p->Add(a.sidecar);
        p->Add(b.sidecar);
        p->Add(c.sidecar);
        ASSERT_TRUE(results.WaitFor(3));
        EXPECT_EQ(p->Broken(), std::vector<std::string>{c.sidecar});
        EXPECT_TRUE(p->Pending().empty());
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"File: rec-001 compressed.", a.sidecar},
        {"File: rec-002 compressed.", b.sidecar},
        {std::string("Unable to compress file: rec-003") + kNotCompressed, c.sidecar},
    };
    EXPECT_EQ(results.All(), expected);
    EXPECT_EQ(
        folders.ui.Messages(),
        (std::vector<std::string>{
            "Compression started for: rec-001", "Compression started for: rec-002", "Compression started for: rec-003",
            "Compression failed for: rec-003 (the recording is missing or not a PCM recording)"}));
    EXPECT_EQ(Status(a), SidecarRecord::kCompressed);
    EXPECT_EQ(Status(b), SidecarRecord::kCompressed);
    EXPECT_EQ(Status(c), SidecarRecord::kFailed);
    // Every entry was either finished or set aside, so nothing stays queued after the shutdown.
    EXPECT_EQ(QueueFile(), "");
    EXPECT_EQ(BrokenFile(), c.sidecar + "\r\n");
}

TEST_F(QueueProcessor, FilesAddedDuringAConversionWaitInOrder)
{
    const auto a = Rec("first"), b = Rec("second"), c = Rec("third");
    // Declared before the queue, so they are destroyed after it and its worker never touches a
    // dead event.
    platform::AutoResetEvent started, release; // outlive the worker that signals them
    auto p = Make();
    bool held = false;
    p->Converter().OnChunk = [&] {
        // std::exchange returns the old value, so only the first chunk of the first file blocks;
        // later chunks and files run freely.
        if (std::exchange(held, true))
            return;
        started.Set();
        release.Wait();
    };
    p->Add(a.sidecar);
    // Waiting here makes sure "first" is mid-conversion when the others are added.
    started.Wait();
    p->Add(b.sidecar);
    p->Add(c.sidecar);
    p->Add(b.sidecar); // handed in twice: converted once
    // The file being converted stays at the front of Pending, and the second add of b leaves a
    // single entry.
    EXPECT_EQ(p->Pending(), (std::vector<std::string>{a.sidecar, b.sidecar, c.sidecar}));
    EXPECT_TRUE(p->Busy());
    EXPECT_EQ(StartedLines(folders.ui), std::vector<std::string>{"Compression started for: first"});
    release.Set();
    ASSERT_TRUE(results.WaitFor(3));
    EXPECT_EQ(results.Messages(), (std::vector<std::string>{"File: first compressed.", "File: second compressed.",
                                                            "File: third compressed."}));
    EXPECT_EQ(StartedLines(folders.ui),
              (std::vector<std::string>{"Compression started for: first", "Compression started for: second",
                                        "Compression started for: third"}));
}

TEST_F(QueueProcessor, AMissingSidecarGoesToTheBrokenListWithoutARecord)
{
    // No recording is made at this path, so the queue is handed a sidecar that does not exist.
    const std::string gone = folders.data + "/gone.orva";
    auto p = Make();
    p->Add(gone);
    ASSERT_TRUE(results.WaitFor(1));
    EXPECT_EQ(results.Messages(),
              std::vector<std::string>{std::string("Unable to compress file: gone") + kNotCompressed});
    EXPECT_EQ(p->Broken(), std::vector<std::string>{gone});
    // The failure must not create a sidecar for the missing path.
    EXPECT_FALSE(FileExists(gone));
}

// A codec format the codec layer refuses makes Convert throw. The message is shown, and the
// file counts as failed, so the files behind it are still converted.
TEST_F(QueueProcessor, AnExceptionOutOfAConversionKeepsTheQueueMoving)
{
    RecordingSpec spec;
    spec.name = "refused";
    // Only the format differs from what Rec builds, so the throw comes from the format alone.
    spec.format = *CodecLayer::StandardFormat(kTagG722, 1, 16000);
    const auto refused = MakeRecording(folders, spec);
    const auto good = Rec("good");
    auto p = Make();
    p->Add(refused.sidecar);
    p->Add(good.sidecar);
    ASSERT_TRUE(results.WaitFor(2));
    EXPECT_EQ(results.Messages(),
              (std::vector<std::string>{std::string("Unable to compress file: refused") + kNotCompressed,
                                        "File: good compressed."}));
    ASSERT_EQ(folders.ui.Errors().size(), 1u);
    EXPECT_EQ(folders.ui.Errors()[0].first, "ORVA");
    // The exception's text is shown as an error titled "ORVA", apart from the result message.
    EXPECT_NE(folders.ui.Errors()[0].second.find("Can not open conversion stream"), std::string::npos);
    EXPECT_EQ(Status(refused), SidecarRecord::kFailed);
    EXPECT_EQ(p->Broken(), std::vector<std::string>{refused.sidecar});
}

TEST_F(QueueProcessor, LoadQueueSkipsMissingAndCompressedSidecars)
{
    const auto r1 = Rec("rec-001");
    const std::string missing = folders.data + "/rec-002.orva";
    const auto r3 = Rec("rec-003");
    auto record = engine::ReadSidecar(r3.sidecar);
    record.status = SidecarRecord::kCompressed;
    engine::WriteSidecar(r3.sidecar, record);
    const auto r4 = Rec("rec-004", 1);
    record = engine::ReadSidecar(r4.sidecar);
    record.status = SidecarRecord::kFailed; // aborted at the last shutdown: tried again
    engine::WriteSidecar(r4.sidecar, record);
    const auto r5 = Rec("rec-005");
    // Of five entries, the missing path and the compressed rec-003 are dropped; rec-001, the
    // failed rec-004 and rec-005 remain, giving the count of 3.
    const std::string list =
        r1.sidecar + "\r\n" + missing + "\r\n" + r3.sidecar + "\r\n" + r4.sidecar + "\r\n" + r5.sidecar + "\r\n";
    test::WriteFile(folders.base + CompressionQueue::kQueueFileName, list);

    auto p = Make();
    p->LoadQueue();
    ASSERT_TRUE(results.WaitFor(3));
    const auto log = folders.ui.Messages();
    ASSERT_FALSE(log.empty());
    // The two leading spaces are part of the count line.
    EXPECT_EQ(log[0], "  3 files queued for compression");
    EXPECT_EQ(results.Messages(), (std::vector<std::string>{"File: rec-001 compressed.", "File: rec-004 compressed.",
                                                            "File: rec-005 compressed."}));
    // The file follows the queue as it changes, so a kill at any moment leaves it exact.
    EXPECT_TRUE(test::PollUntil([&] { return QueueFile().empty(); }, std::chrono::seconds(30))) << QueueFile();
    // After the shutdown rewrites the file, it must still be empty.
    p.reset();
    EXPECT_EQ(QueueFile(), "");
}

TEST_F(QueueProcessor, NothingToQueueLogsNothing)
{
    {
        auto p = Make();
        // With no file to read, nothing is queued and no count line is logged.
        p->LoadQueue(); // no queue file at all
        EXPECT_TRUE(p->Pending().empty());
    }
    const auto done = Rec("done");
    auto record = engine::ReadSidecar(done.sidecar);
    record.status = SidecarRecord::kCompressed;
    engine::WriteSidecar(done.sidecar, record);
    // Both entries are dropped (one missing, one compressed), so this start also queues nothing.
    test::WriteFile(folders.base + CompressionQueue::kQueueFileName,
                    folders.data + "/gone.orva\r\n" + done.sidecar + "\r\n");
    {
        auto p = Make();
        p->LoadQueue();
        EXPECT_TRUE(p->Pending().empty());
    }
    // Lines() covers every UI line, so even a "0 files" count line would fail this.
    EXPECT_TRUE(folders.ui.Lines().empty());
    EXPECT_TRUE(results.All().empty());
}

TEST_F(QueueProcessor, ShutdownWithAnEmptyQueueLeavesTwoEmptyFiles)
{
    // A queue that never had work still writes both files, empty, on destruction.
    Make().reset();
    ASSERT_TRUE(FileExists(folders.base + CompressionQueue::kQueueFileName));
    ASSERT_TRUE(FileExists(folders.base + CompressionQueue::kBrokenFileName));
    EXPECT_EQ(QueueFile(), "");
    EXPECT_EQ(BrokenFile(), "");
}

TEST_F(QueueProcessor, ShutdownAbortsTheConversionAndTheNextStartConvertsItAgain)
{
    // Three seconds of MP3 output keeps the conversion running when the shutdown arrives.
    const auto a = Rec("long", 1, 3.0);
    const auto b = Rec("behind");
    // Saved to prove the abort leaves the PCM file byte for byte as it was.
    const std::string pcm = ReadFile(a.audio);
    platform::AutoResetEvent started; // outlives the worker that signals it
    {
        auto p = Make();
        RecordingConverter& converter = p->Converter();
        bool first = true;
        // The first chunk signals, then spins until the queue's destructor sets the abort flag, so
        // the shutdown always lands mid-conversion.
        converter.OnChunk = [&] {
            if (!std::exchange(first, false))
                return;
            started.Set();
            // Hold the conversion until the shutdown has asked it to stop.
            while (!converter.Aborted())
                std::this_thread::yield();
        };
        p->Add(a.sidecar);
        p->Add(b.sidecar);
        // Leaving the block destroys the queue while "long" is held in its first chunk.
        started.Wait();
    }
    EXPECT_TRUE(results.All().empty()) << "no result is reported during the shutdown";
    EXPECT_EQ(Status(a), SidecarRecord::kClosed) << "interrupted, not failed";
    EXPECT_EQ(ReadFile(a.audio), pcm);
    EXPECT_FALSE(FileExists(std::filesystem::path(a.audio).replace_extension(".mp3").string()));
    EXPECT_FALSE(FileExists(folders.base + ConversionMarker::kFileName)) << "a shutdown is no crash";
    EXPECT_EQ(Status(b), SidecarRecord::kClosed);
    // Both the aborted file and the one behind it stay queued, in their original order.
    EXPECT_EQ(QueueFile(), a.sidecar + "\r\n" + b.sidecar + "\r\n");
    EXPECT_EQ(BrokenFile(), "");

    // Cleared so that Messages()[0] below is the count line of the second start.
    folders.ui.Clear();
    {
        auto p = Make();
        p->LoadQueue();
        ASSERT_TRUE(results.WaitFor(2));
    }
    EXPECT_EQ(folders.ui.Messages()[0], "  2 files queued for compression");
    EXPECT_EQ(results.Messages(), (std::vector<std::string>{"File: long compressed.", "File: behind compressed."}));
    EXPECT_EQ(Status(a), SidecarRecord::kCompressed);
    // Once compressed to MP3, the PCM recording is removed.
    EXPECT_FALSE(FileExists(a.audio));
    EXPECT_EQ(QueueFile(), "");
}

TEST_F(QueueProcessor, TheBrokenListIsKeptAcrossStartsAndNotRetried)
{
    const auto old = Rec("old-broken");
    // Seeds the broken list as a previous run would have left it.
    test::WriteFile(folders.base + CompressionQueue::kBrokenFileName, old.sidecar + "\r\n");
    const std::string gone = folders.data + "/new-broken.orva";
    {
        auto p = Make();
        // The broken list is read at construction, before LoadQueue.
        EXPECT_EQ(p->Broken(), std::vector<std::string>{old.sidecar});
        p->LoadQueue();
        p->Add(gone);
        ASSERT_TRUE(results.WaitFor(1));
    }
    // Only the newly added missing sidecar produces a result.
    EXPECT_EQ(results.All().size(), 1u) << "the old entry is not converted again";
    EXPECT_EQ(Status(old), SidecarRecord::kClosed);
    // The new entry is appended after the one kept from the file.
    EXPECT_EQ(BrokenFile(), old.sidecar + "\r\n" + gone + "\r\n");
}

TEST_F(QueueProcessor, FilesHandedInFromManyThreadsAreEachConvertedOnce)
{
    std::vector<test::Recording> recs;
    for (int i = 0; i < 12; ++i)
        recs.push_back(Rec("t" + std::to_string(i), i % 2, 0.2));
    auto p = Make();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            // Thread t adds indices t, t+4 and t+8, so the four threads cover 0 to 11 once each;
            // thread 1, for example, adds 1, 5 and 9.
            for (int i = t; i < 12; i += 4)
                p->Add(recs[std::size_t(i)].sidecar);
        });
    for (auto& w : writers)
        w.join();
    ASSERT_TRUE(results.WaitFor(12));
    std::vector<std::string> reported;
    for (const auto& r : results.All())
        reported.push_back(r.second);
    // Sorted because the order of adds across threads is not fixed.
    std::sort(reported.begin(), reported.end());
    std::vector<std::string> expected;
    for (const auto& r : recs)
        expected.push_back(r.sidecar);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reported, expected);
    for (const auto& r : recs)
        EXPECT_EQ(Status(r), SidecarRecord::kCompressed);
}

TEST_F(QueueProcessor, TheWorkerRunsOneStepBelowThePriorityOfTheProgram)
{
    const int program = ::getpriority(PRIO_PROCESS, 0);
    // 19 is the highest nice value on Linux, so one step lower cannot be expressed from there.
    if (program >= 19)
        GTEST_SKIP() << "already at the lowest priority";
    const auto a = Rec("a");
    auto p = Make();
    int worker = program;
    // On Linux, PRIO_PROCESS with a thread id reads that thread's nice value; inside OnChunk this
    // is the worker thread.
    p->Converter().OnChunk = [&] { worker = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); };
    p->Add(a.sidecar);
    ASSERT_TRUE(results.WaitFor(1));
    EXPECT_EQ(worker, program + 1);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), program) << "the caller's own priority stays";
}

// What operators see in `top -H`, and what tells the worker apart in a stack dump.
TEST_F(QueueProcessor, TheWorkerThreadIsNamedOrvaCompress)
{
    const auto a = Rec("a");
    auto p = Make();
    std::string name;
    p->Converter().OnChunk = [&] {
        // /proc/thread-self/comm names the calling thread, which inside OnChunk is the worker.
        std::ifstream comm("/proc/thread-self/comm");
        std::getline(comm, name);
    };
    p->Add(a.sidecar);
    ASSERT_TRUE(results.WaitFor(1));
    EXPECT_EQ(name, "orva-compress");
}

// A main thread that runs posted calls only when the test says so, like a window's message
// loop that is busy elsewhere.
class HeldMainThread final : public common::EventSink {
public:
    // Becomes the global sink while it lives and clears it on destruction; the test declares it
    // before the queue's block, so it outlives the queue.
    explicit HeldMainThread(const platform::Clock& clock) : EventSink(clock) { common::SetSink(this); }
    ~HeldMainThread() override { common::SetSink(nullptr); }

    void PostStatus(int, common::ChannelStatus) override {}
    void PostLog(common::LogLine) override {}
    void ShowError(const std::string&, const std::string&) override {}
    // Stores the call for Take instead of running it, so a posted step waits until the test runs
    // it.
    void Post(std::function<void()> fn) override
    {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(fn));
        }
        cv_.notify_all();
    }

    // Takes the next posted call, waiting for it (within a safety limit).
    std::function<void()> Take()
    {
        std::unique_lock lock(mutex_);
        // Gives up after 60 seconds and returns null, so a post that never comes fails the ASSERT
        // instead of hanging the test.
        if (!cv_.wait_for(lock, std::chrono::seconds(60), [&] { return !calls_.empty(); }))
            return nullptr;
        auto fn = std::move(calls_.front());
        calls_.pop_front();
        return fn;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> calls_;
};

TEST_F(QueueProcessor, TheDoneStepRunsOnTheMainThreadAndShutdownNeverWaitsForIt)
{
    const auto a = Rec("a"), b = Rec("b");
    const platform::SystemClock clock;
    HeldMainThread main(clock);
    // Kept outside the block so it can be run after the queue is gone.
    std::function<void()> stale;
    {
        auto p = Make();
        std::thread::id reportedOn;
        // Replaces the fixture's callback to record which thread reports.
        p->SetOnMessage([&](const std::string& m, const std::string& s) {
            reportedOn = std::this_thread::get_id();
            results(m, s);
        });
        p->Add(a.sidecar);
        p->Add(b.sidecar);
        // The first post is a's done step; nothing is reported until it runs.
        auto done = main.Take();
        ASSERT_TRUE(done);
        EXPECT_TRUE(results.All().empty()) << "nothing is reported before the main thread runs it";
        done(); // runs FileDone here, which starts b
        EXPECT_EQ(reportedOn, std::this_thread::get_id());
        EXPECT_EQ(results.Messages(), std::vector<std::string>{"File: a compressed."});
        // b is converted, and its result waits for a main thread that is now shutting down.
        stale = main.Take();
        ASSERT_TRUE(stale);
    }
    EXPECT_EQ(Status(b), SidecarRecord::kCompressed);
    // Never done, b keeps its place at the head of the saved queue.
    EXPECT_EQ(QueueFile(), b.sidecar + "\r\n") << "its done step never ran: it stays first in the queue";
    stale(); // the window's loop may still deliver it: nothing happens
    EXPECT_EQ(results.All().size(), 1u);
}

} // namespace
} // namespace orva::compress
