// What the compression queue leaves on the disk when things go wrong around it: a process
// killed in the middle of a conversion or of its publication, a recording that kills the
// converter, a recording deleted while it is converted, a disk that fills or turns
// read-only, and recordings without any audio.
#include "compress/CodecLayer.h"
#include "compress/ConversionMarker.h"
#include "compress/CrashRecovery.h"
#include "config/Config.h"
#include "compress/FormatTagDetails.h"
#include "compress/CompressionQueue.h"
#include "engine/FileAccessMutex.h"
#include "support/ChildProcess.h"

#include "AudioFileTools.h"
#include "QueueTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orva::compress {
namespace {

namespace fs = std::filesystem;
using engine::SidecarRecord;
using test::FileExists;
using test::MakeRecording;
using test::RecordingSpec;

constexpr const char* kNotCompressed = "Please verify compression options";

std::string With(const std::string& path, const char* extension)
{
    return fs::path(path).replace_extension(extension).string();
}

int CountLines(const std::vector<std::string>& lines, const std::string& part)
{
    int n = 0;
    for (const auto& l : lines)
        n += l.find(part) != std::string::npos;
    return n;
}

// Files in a folder other than the ones named, for "nothing else was left behind".
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class QueueSafety : public testing::Test {
protected:
    // What recovery rebuilds a damaged record from: the defaults unless a test says otherwise.
    config::SettingsRecord settings;

    std::unique_ptr<CompressionQueue> Make()
    {
        auto p = std::make_unique<CompressionQueue>(folders.base);
        p->SetOnMessage([this](const std::string& m, const std::string& s) { results(m, s); });
        return p;
    }

    test::Recording Rec(const std::string& name, int outputKind, double seconds = 1.0, double startTime = 45000.25)
    {
        RecordingSpec spec;
        spec.name = name;
        spec.startTime = startTime;
        spec.outputKind = outputKind;
        spec.seconds = seconds;
        spec.format = *CodecLayer::StandardFormat(kTagImaAdpcm, 1, spec.rate);
        spec.mp3 = test::Mp3Cbr();
        return MakeRecording(folders, spec);
    }

    // One run of the program's queue: recovery, then the saved queue, until `results` has n
    // entries. A kill inside ends the child before that.
    void RunQueue(std::size_t n)
    {
        auto p = Make();
        RecoverCrashedRecordings(folders.data, *p, settings);
        p->LoadQueue();
        ASSERT_TRUE(results.WaitFor(n));
    }

    int Status(const test::Recording& r) { return engine::ReadSidecar(r.sidecar).status; }

    test::QueueFolders folders;
    test::QueueResults results;
};

// ---------------------------------------------------------------------------------------
// A kill inside the publication: the sidecar already says 3, the files are not yet moved.

TEST_F(QueueSafety, AKillInsideThePublicationIsCompletedAtTheNextStart)
{
    for (int kind : {0, 1, 2, 3}) {
        SCOPED_TRACE(kind);
        const auto rec = Rec("publish-" + std::to_string(kind), kind);
        const int signal = test::InChild([&] {
            auto p = Make();
            p->Converter().OnPublished = [] { ::raise(SIGKILL); };
            p->Add(rec.sidecar);
            ::pause();
        });
        ASSERT_EQ(signal, SIGKILL);
        folders.ui.Clear();

        auto p = Make();
        EXPECT_EQ(RecoverCrashedRecordings(folders.data, *p, settings), 0) << "never converted twice";
        p->LoadQueue();
        p.reset();
        const SidecarRecord r = engine::ReadSidecar(rec.sidecar);
        EXPECT_EQ(r.status, SidecarRecord::kCompressed) << "never failed";
        const char* extension = SidecarRecord::CompressedExtension(kind);
        EXPECT_EQ(r.audioPath, kind == 0 ? rec.audio : With(rec.audio, extension));
        EXPECT_EQ(test::Probe(r.audioPath)["codec_name"],
                  (std::vector<std::string>{"adpcm_ima_wav", "mp3", "opus", "flac"}[kind]));
        EXPECT_NEAR(test::ProbedSeconds(r.audioPath), 1.0, 0.1);
        EXPECT_FALSE(FileExists(With(rec.audio, ".wave")));
        if (kind != 0) {
            EXPECT_FALSE(FileExists(rec.audio)) << "no orphan PCM file";
        }
        EXPECT_EQ(test::ReadFile(folders.base + CompressionQueue::kBrokenFileName), "");
        EXPECT_FALSE(FileExists(folders.base + ConversionMarker::kFileName));
    }
}

// ---------------------------------------------------------------------------------------
// A kill in the middle of a conversion, and a recording that keeps killing the converter.

TEST_F(QueueSafety, ARecordingThatEndsTheProgramTwiceIsSetAsideWithALogLine)
{
    const auto rec = Rec("killer", 0, 2.0, 45000.1);
    for (int run = 0; run < 2; ++run) {
        const int signal = test::InChild([&] {
            auto p = Make();
            p->Converter().OnChunk = [] { ::raise(SIGKILL); };
            // A start as the program makes it: the first run has listed the recording already.
            RecoverCrashedRecordings(folders.data, *p, settings);
            p->LoadQueue();
            ::pause();
        });
        ASSERT_EQ(signal, SIGKILL) << "run " << run;
        EXPECT_TRUE(FileExists(With(rec.audio, ".wave"))) << "the crash leaves its partial output";
    }

    const auto good = Rec("good", 1);
    RunQueue(2);
    // "good" was never listed, so the recovery hands it in before the saved queue is read.
    auto messages = results.Messages();
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages,
              (std::vector<std::string>{"File: good compressed.",
                                        "Unable to compress file: killer Its compression ended the program 2 times; "
                                        "the file is set aside."}));
    EXPECT_EQ(Status(rec), SidecarRecord::kFailed);
    EXPECT_EQ(test::ReadFile(folders.base + CompressionQueue::kBrokenFileName), rec.sidecar + "\r\n");
    EXPECT_FALSE(FileExists(With(rec.audio, ".wave"))) << "the crash's partial output is removed";
    EXPECT_TRUE(FileExists(rec.audio)) << "the recording itself stays";
    EXPECT_FALSE(FileExists(folders.base + ConversionMarker::kFileName));
}

// The half-written output of a kill is never taken for a finished file: the record still
// says 2, the next start removes it and compresses the recording again from its PCM file.
TEST_F(QueueSafety, OneKillDuringAConversionOnlyMeansItIsDoneAgain)
{
    std::size_t done = 0;
    for (int kind : {1, 2, 3}) {
        const char* extension = SidecarRecord::CompressedExtension(kind);
        SCOPED_TRACE(extension);
        const std::string name = "once-" + std::to_string(kind);
        const auto rec = Rec(name, kind, 2.0);
        ASSERT_EQ(test::InChild([&] {
                      auto p = Make();
                      int chunks = 0;
                      // Past the first pages, so the output is a real half-written file.
                      p->Converter().OnChunk = [&chunks] {
                          if (++chunks == 5)
                              ::raise(SIGKILL);
                      };
                      p->Add(rec.sidecar);
                      ::pause();
                  }),
                  SIGKILL);
        EXPECT_TRUE(FileExists(With(rec.audio, extension)));
        EXPECT_EQ(Status(rec), SidecarRecord::kClosed) << "never \"Ready\" while half-written";
        RunQueue(++done);
        EXPECT_EQ(results.Messages().back(), "File: " + name + " compressed.");
        EXPECT_EQ(Status(rec), SidecarRecord::kCompressed);
        EXPECT_EQ(engine::ReadSidecar(rec.sidecar).audioPath, With(rec.audio, extension));
        EXPECT_NEAR(test::ProbedSeconds(With(rec.audio, extension)), 2.0, 0.1);
        EXPECT_FALSE(FileExists(rec.audio));
    }
}

// ---------------------------------------------------------------------------------------
// The cleanup deleting a recording while it is converted.

TEST_F(QueueSafety, ARecordingDeletedDuringItsConversionLeavesNoOutputBehind)
{
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind == 0 ? "codec WAV" : "MP3");
        const auto rec = Rec("deleted-" + std::to_string(kind), kind, 2.0);
        RecordingConverter converter;
        converter.OnChunk = [&] {
            if (FileExists(rec.sidecar))
                engine::DeleteRecording(rec.sidecar); // what the cleanup does
        };
        EXPECT_FALSE(converter.Convert(rec.sidecar));
    }
    EXPECT_EQ(FilesIn(folders.output), std::vector<std::string>{});
    EXPECT_EQ(FilesIn(folders.data), std::vector<std::string>{engine::FileAccessMutex::kLockFileName});
}

// ---------------------------------------------------------------------------------------
// Recordings without audio.

TEST_F(QueueSafety, ARecordingWithoutAudioIsDeletedWithALogLineAndNeverQueued)
{
    RecordingSpec spec;
    spec.pcm = {};
    spec.seconds = 0;
    spec.outputKind = 1;
    spec.mp3 = test::Mp3Cbr();
    spec.name = "cut-by-crash";
    spec.status = SidecarRecord::kRecording;
    spec.headerDataSize = 0;
    const auto crashed = MakeRecording(folders, spec);
    const auto good = Rec("good", 1);
    spec.name = "stopped-at-once";
    spec.status = SidecarRecord::kClosed;
    test::Recording closed;
    {
        auto p = Make();
        EXPECT_EQ(RecoverCrashedRecordings(folders.data, *p, settings), 1) << "only the one with audio";
        closed = MakeRecording(folders, spec);
        p->Add(closed.sidecar); // what a channel stopped at once hands in
        ASSERT_TRUE(results.WaitFor(1));
        ASSERT_TRUE(test::PollUntil([&] { return !p->Busy() && p->Pending().empty(); }, std::chrono::seconds(30)));
    }
    EXPECT_EQ(results.Messages(), std::vector<std::string>{"File: good compressed."});
    const auto lines = folders.ui.Messages();
    EXPECT_EQ(CountLines(lines, "Recording deleted, it holds no audio: cut-by-crash"), 1);
    EXPECT_EQ(CountLines(lines, "Recording deleted, it holds no audio: stopped-at-once"), 1);
    for (const auto& r : {crashed, closed}) {
        EXPECT_FALSE(FileExists(r.sidecar));
        EXPECT_FALSE(FileExists(r.audio));
        EXPECT_FALSE(FileExists(With(r.audio, ".mp3")));
    }
    EXPECT_EQ(test::ReadFile(folders.base + CompressionQueue::kQueueFileName), "");
    EXPECT_EQ(test::ReadFile(folders.base + CompressionQueue::kBrokenFileName), "");
}

// ---------------------------------------------------------------------------------------
// A disk that cannot take the output.

// A small file system of its own for the recordings, filled or made read-only on demand.
// Needs the right to mount; the test is skipped without it.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& folder) : folder_(folder)
    {
        fs::create_directories(folder_);
        mounted_ = ::mount("orva-test", folder_.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    void Fill()
    {
        const std::string filler = folder_ + "/filler";
        test::WriteFile(filler, std::string(2 << 20, 'x')); // more than fits: the write stops at full
    }
    void Free() { fs::remove(folder_ + "/filler"); }
    bool ReadOnly(bool on)
    {
        return ::mount("orva-test", folder_.c_str(), "tmpfs", MS_REMOUNT | (on ? MS_RDONLY : 0), "size=1m") == 0;
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

struct DiskCase {
    const char* name;
    int outputKind;
    bool readOnly; // otherwise full
    const char* cause;
};

TEST_F(QueueSafety, AConversionTheDiskRefusesWaitsQueuedAndIsDoneWhenTheDiskRecovers)
{
    const DiskCase cases[] = {
        {"full-wav", 0, false, "No space left on device"},
        {"full-mp3", 1, false, "No space left on device"},
        {"readonly-wav", 0, true, "Read-only file system"},
        {"readonly-mp3", 1, true, "Read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folders.output = folders.dir.file(c.name);
        SmallDisk disk(folders.output);
        if (!disk.Mounted())
            GTEST_SKIP() << "no right to mount a small file system here";
        const auto rec = Rec(c.name, c.outputKind, 2.0);
        if (c.readOnly)
            ASSERT_TRUE(disk.ReadOnly(true));
        else
            disk.Fill();
        folders.ui.Clear();
        test::QueueResults done;
        auto p = std::make_unique<CompressionQueue>(folders.base);
        p->SetOnMessage([&](const std::string& m, const std::string& s) { done(m, s); });
        // A pause long enough that the worker is surely waiting in it while we look.
        p->SetRetryDelays(std::chrono::hours(1), std::chrono::hours(1));
        p->Add(rec.sidecar);
        ASSERT_TRUE(test::PollUntil(
            [&] { return CountLines(folders.ui.Messages(), "Compression postponed for: " + std::string(c.name)) > 0; },
            std::chrono::seconds(30)));
        EXPECT_EQ(Status(rec), SidecarRecord::kClosed);
        EXPECT_TRUE(p->Broken().empty());
        EXPECT_EQ(p->Pending(), std::vector<std::string>{rec.sidecar});
        EXPECT_FALSE(FileExists(With(rec.audio, ".wave")));
        EXPECT_FALSE(FileExists(With(rec.audio, ".mp3")));

        if (c.readOnly)
            ASSERT_TRUE(disk.ReadOnly(false));
        else
            disk.Free();
        p->RetryNow();
        ASSERT_TRUE(done.WaitFor(1));
        p.reset();
        EXPECT_EQ(done.Messages(), std::vector<std::string>{"File: " + std::string(c.name) + " compressed."});
        EXPECT_EQ(Status(rec), SidecarRecord::kCompressed);
        const auto lines = folders.ui.Messages();
        EXPECT_EQ(CountLines(lines, "Compression postponed for: "), 1);
        EXPECT_EQ(CountLines(lines, c.cause), 1);
        EXPECT_EQ(CountLines(lines, kNotCompressed), 0);
        EXPECT_EQ(CountLines(lines, "Compression started for: "), 1);
    }
}

} // namespace
} // namespace orva::compress

namespace orva::compress {
namespace {

// The decode check before "Ready" must pass every format the codec chooser offers, down to a
// recording of a few samples: a check that refused one would fail good recordings for ever.
TEST_F(QueueSafety, EveryOfferedFormatPassesTheDecodeCheckEvenForAFewSamples)
{
    const struct {
        int rate, channels;
    } sources[] = {{8000, 1}, {16000, 1}, {22050, 2}};
    int n = 0;
    for (const auto& src : sources) {
        config::WaveFormatEx source;
        source.formatTag = kTagPcm;
        source.channels = std::uint16_t(src.channels);
        source.samplesPerSec = std::uint32_t(src.rate);
        source.bitsPerSample = 16;
        source.blockAlign = std::uint16_t(2 * src.channels);
        source.avgBytesPerSec = source.samplesPerSec * source.blockAlign;
        for (const CodecFormat& format : CodecLayer::ConvertibleFormats(source)) {
            const auto f = config::ReadWaveFormat(format.Block.data());
            if (f.formatTag == kTagPcm && int(f.samplesPerSec) != src.rate)
                continue;
            for (int frames : {3, src.rate / 2}) {
                const std::string what = std::to_string(src.rate) + "/" + std::to_string(src.channels) + " -> " +
                                         format.TagName + " " + format.Description + ", " + std::to_string(frames);
                RecordingSpec spec;
                spec.name = "f" + std::to_string(++n);
                spec.rate = src.rate;
                spec.channels = src.channels;
                spec.pcm = test::Sine(src.rate, src.channels, frames);
                spec.format = format.Block;
                const auto rec = MakeRecording(folders, spec);
                RecordingConverter converter;
                EXPECT_EQ(converter.Run(rec.sidecar), ConversionOutcome::Compressed)
                    << what << ": " << converter.LastCause();
            }
        }
    }
    for (int frames : {1, 3, 1152, 22050}) {
        RecordingSpec spec;
        spec.name = "mp3-" + std::to_string(frames);
        spec.outputKind = 1;
        spec.mp3 = test::Mp3Vbr();
        spec.pcm = test::Sine(spec.rate, 1, frames);
        const auto rec = MakeRecording(folders, spec);
        RecordingConverter converter;
        EXPECT_EQ(converter.Run(rec.sidecar), ConversionOutcome::Compressed) << frames << ": " << converter.LastCause();
    }
}

} // namespace
} // namespace orva::compress

namespace orva::compress {
namespace {

// Without anyone's help: the pauses between retries run out, the file is tried again and
// again while the disk is full (logged once), and compressed once space returns.
TEST_F(QueueSafety, AFullDiskIsRetriedByItselfAndItsCauseLoggedOnce)
{
    folders.output = folders.dir.file("small");
    SmallDisk disk(folders.output);
    if (!disk.Mounted())
        GTEST_SKIP() << "no right to mount a small file system here";
    const auto rec = Rec("retried", 1, 2.0);
    disk.Fill();
    test::QueueResults done;
    auto p = std::make_unique<CompressionQueue>(folders.base);
    p->SetOnMessage([&](const std::string& m, const std::string& s) { done(m, s); });
    p->SetRetryDelays(std::chrono::milliseconds(10), std::chrono::milliseconds(40));
    p->Add(rec.sidecar);
    ASSERT_TRUE(test::PollUntil([&] { return CountLines(folders.ui.Messages(), "Compression postponed for: ") > 0; },
                                std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // room for several failed retries
    disk.Free();
    ASSERT_TRUE(done.WaitFor(1));
    p.reset();
    EXPECT_EQ(done.Messages(), std::vector<std::string>{"File: retried compressed."});
    EXPECT_EQ(CountLines(folders.ui.Messages(), "No space left on device"), 1);
    EXPECT_EQ(FilesIn(folders.output), std::vector<std::string>{"retried.mp3"});
}

} // namespace
} // namespace orva::compress
