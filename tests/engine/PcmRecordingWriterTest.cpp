#include "engine/PcmRecordingWriter.h"

#include "WavFileCheck.h"
#include "config/Config.h"
#include "engine/FinishedFileSink.h"
#include "engine/Sidecar.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ManualClock.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"
#include "engine/FileAccessMutex.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <sys/resource.h>
#include <vector>

namespace orva::engine {
namespace {

namespace fs = std::filesystem;
using platform::DateParts;
using platform::EncodeDateTime;
using test::ReadWav;
using test::SoxDuration;

constexpr int kRate = 8000;
constexpr int kBlockSamples = kRate / 8; // one pass of the device
constexpr int kBlockBytes = kBlockSamples * 2;
constexpr double kMs = 1.0 / 86400000.0;

class CollectingSink final : public FinishedFileSink {
public:
    void Add(const std::string& sidecarPath) override { paths.push_back(sidecarPath); }
    std::vector<std::string> paths;
};

class FakeOwner final : public PcmRecordingWriter::Owner {
public:
    common::RecordMode RecordMode() const override { return common::RecordModeFromInt(mode); }
    int DetectTime() const override { return detectTime; }
    int MinimumLength() const override { return minimumLength; }
    int mode = 1;
    int detectTime = 1;
    int minimumLength = 0;
};

config::WaveFormatEx MonoFormat()
{
    config::WaveFormatEx f;
    f.formatTag = 1;
    f.channels = 1;
    f.samplesPerSec = kRate;
    f.avgBytesPerSec = kRate * 2;
    f.blockAlign = 2;
    f.bitsPerSample = 16;
    return f;
}

int OpenFileCount()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// A writer for one mono channel at 8000 Hz, fed in passes of 1/8 second in simulated time
// that starts on 2013-08-05 at 10:17:42.
class WriterTest : public testing::Test {
protected:
    void SetUp() override
    {
        recordings = dir.file("rec");
        data = dir.file("data");
        fs::create_directories(recordings);
        fs::create_directories(data);
        // The sidecars' file access lock lives in the data folder.
        orva::engine::FileAccessMutex::Shared().SetFolder(data);
        settings.dataFolder = data;
        settings.splitInterval = 0; // 1 minute
        settings.overlapSeconds = 0;
        settings.timeAlign = false;
    }

    std::unique_ptr<PcmRecordingWriter> MakeWriter(WriteBatch batch = WriteBatch{})
    {
        source.Publish(settings);
        return std::make_unique<PcmRecordingWriter>(&owner, MonoFormat(), &done, source, clock, batch);
    }

    // Each pass's samples hold the pass number, so every block can be found again in a file.
    void Feed(PcmRecordingWriter& w, double seconds, int level = 1000)
    {
        const int passes = static_cast<int>(seconds * 8 + 0.5);
        for (int i = 0; i < passes; ++i) {
            block.assign(kBlockSamples, static_cast<short>(pass++ & 0x7FFF));
            w.Write(block.data(), kBlockBytes, level);
            // Set rather than added up, so that half an hour of passes does not drift.
            clock.AdvanceMs(125);
            clock.SetNow(startTime + pass * 125 * kMs);
        }
    }

    // Like Feed, each block kept in stream (at stride samples after the last) and handed over
    // without a copy. Whatever the writer no longer holds is written over at once, as the
    // capture side may do with the ring's room.
    void FeedHeld(PcmRecordingWriter& w, double seconds, std::size_t stride, int level = 1000)
    {
        const int passes = static_cast<int>(seconds * 8 + 0.5);
        for (int i = 0; i < passes; ++i) {
            const std::size_t at = static_cast<std::size_t>(pass) * stride;
            ASSERT_LE(at + kBlockSamples, stream.size());
            std::fill_n(stream.begin() + static_cast<std::ptrdiff_t>(at), kBlockSamples,
                        static_cast<short>(pass++ & 0x7FFF));
            w.WriteHeld(stream.data() + at, kBlockBytes, level, {clock.Now(), clock.TickMs()}, at);
            const std::size_t end = at + kBlockSamples;
            const std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(w.HeldFrom(), end));
            ASSERT_LE(end - held, w.HoldSamples()) << "held more than the ring keeps room for";
            ASSERT_GE(held, overwritten) << "holds what it gave back";
            std::fill(stream.begin() + static_cast<std::ptrdiff_t>(overwritten),
                      stream.begin() + static_cast<std::ptrdiff_t>(held), static_cast<short>(0x7777));
            overwritten = held;
            clock.AdvanceMs(125);
            clock.SetNow(startTime + pass * 125 * kMs);
        }
    }

    // Every block of the file holds its pass number in each sample, from first on; returns the
    // file's blocks.
    static int ExpectPassesFrom(const std::string& file, int first)
    {
        const test::WavFacts wav = ReadWav(file);
        EXPECT_EQ(wav.dataSize % kBlockBytes, 0u) << file;
        const int blocks = static_cast<int>(wav.dataSize / kBlockBytes);
        int wrong = 0;
        for (std::size_t i = 0; i < wav.dataSize / 2; ++i)
            wrong += FirstSample(wav.samples, 2 * i) != static_cast<short>(first + static_cast<int>(i / kBlockSamples));
        EXPECT_EQ(wrong, 0) << file;
        return blocks;
    }

    std::vector<SidecarRecord> Finished() const
    {
        std::vector<SidecarRecord> out;
        for (const auto& p : done.paths)
            out.push_back(ReadSidecar(p));
        return out;
    }

    static double Seconds(double days) { return days * 86400.0; }
    static short FirstSample(const std::string& samples, std::size_t at)
    {
        return static_cast<short>(test::LeU16(samples, at));
    }

    test::TempDir dir;
    std::string recordings, data;
    const double startTime = EncodeDateTime(DateParts{2013, 8, 5, 10, 17, 42, 0});
    platform::ManualClock clock{startTime};
    test::RecordingEventSink ui{clock};
    CollectingSink done;
    FakeOwner owner;
    std::vector<short> block;
    std::vector<short> stream; // for FeedHeld, sized by the test
    std::size_t overwritten = 0;
    // What the next writer's files open with (published by MakeWriter).
    RecordingSettings settings;
    RecordingSettingsSource source;
    int pass = 0;
};

TEST_F(WriterTest, SidecarSaysRecordingWhileOpenAndClosedAfterwards)
{
    settings.codec = 1;
    settings.format = config::DefaultFormat(11025);
    settings.mp3.Mode = 2;
    settings.mp3.VBRMax = 3;
    settings.mp3.Bitrate = 4;
    settings.mp3.AvgBitrate = 6;
    settings.mp3.VBRQuality = 7;
    settings.mp3.CRC = false;
    auto w = MakeWriter();
    w->Start(recordings, "Desk");
    ASSERT_TRUE(w->Recording());
    EXPECT_EQ(w->FileName(), recordings + "/2013-08-05-10-17-42-Desk.wav");
    EXPECT_EQ(w->SidecarPath(), data + "/2013-08-05-10-17-42-Desk.orva");

    const SidecarRecord open = ReadSidecar(w->SidecarPath());
    EXPECT_EQ(open.status, SidecarRecord::kRecording);
    EXPECT_EQ(open.endTime, open.startTime);
    EXPECT_EQ(open.startTime, EncodeDateTime(DateParts{2013, 8, 5, 10, 17, 42, 0}));
    EXPECT_EQ(open.peakLevel, 0);
    EXPECT_EQ(open.outputKind, 1);
    EXPECT_EQ(open.channelName, "Desk");
    EXPECT_EQ(open.audioPath, w->FileName());
    EXPECT_EQ(open.sampleRate, kRate);
    EXPECT_EQ(open.format, config::DefaultFormat(11025));
    EXPECT_EQ(open.mp3.Mode, 2);
    EXPECT_EQ(open.mp3.VBRMax, 3);
    EXPECT_EQ(open.mp3.Bitrate, 4);
    EXPECT_EQ(open.mp3.AvgBitrate, 6);
    EXPECT_EQ(open.mp3.VBRQuality, 7);
    EXPECT_FALSE(open.mp3.CRC);
    // Already a WAV file while it is written, so a crash leaves something repairable.
    EXPECT_EQ(ReadWav(w->FileName()).fileBytes, 44u);

    Feed(*w, 1.5, 1234);
    Feed(*w, 1.5, 99);
    const std::string file = w->FileName();
    w->Stop();
    EXPECT_FALSE(w->Recording());

    ASSERT_EQ(done.paths.size(), 1u);
    const SidecarRecord closed = ReadSidecar(done.paths[0]);
    EXPECT_EQ(closed.status, SidecarRecord::kClosed);
    EXPECT_EQ(closed.peakLevel, 1234);
    EXPECT_NEAR(Seconds(closed.endTime - closed.startTime), 3.0, 1e-3);
    const test::WavFacts wav = ReadWav(file);
    EXPECT_EQ(wav.dataSize, 3u * 16000);
    EXPECT_EQ(wav.riffSize, wav.dataSize + 36);
    EXPECT_EQ(wav.fileBytes, 44u + wav.dataSize);
    EXPECT_DOUBLE_EQ(SoxDuration(file), 3.0);
}

TEST_F(WriterTest, WritingWithoutAnOpenFileWritesNothing)
{
    auto w = MakeWriter();
    block.assign(kBlockSamples, 1);
    EXPECT_EQ(w->Write(block.data(), kBlockBytes, 5), 0);
    w->Start(recordings, "Desk");
    EXPECT_EQ(w->Write(block.data(), kBlockBytes, 5), kBlockBytes);
}

TEST_F(WriterTest, OneMinuteSplitsWithTenSecondsOverlapGiveSeventySecondFiles)
{
    settings.overlapSeconds = 10;
    auto w = MakeWriter();
    w->Start(recordings, "Desk");
    Feed(*w, 200);
    w->Stop();

    const auto records = Finished();
    ASSERT_EQ(records.size(), 4u);
    const double expected[] = {70, 70, 70, 20};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_DOUBLE_EQ(SoxDuration(records[i].audioPath), expected[i]) << "file " << i;
        EXPECT_EQ(records[i].status, SidecarRecord::kClosed);
        if (i > 0) {
            EXPECT_NEAR(Seconds(records[i].startTime - records[i - 1].startTime), 60.0, 1e-3);
        }
    }
    // The last ten seconds of one file are the first ten of the next, sample for sample.
    const std::string first = ReadWav(records[0].audioPath).samples;
    const std::string second = ReadWav(records[1].audioPath).samples;
    EXPECT_EQ(first.substr(60 * 16000), second.substr(0, 10 * 16000));
    EXPECT_EQ(FirstSample(second, 0), 480);
}

// A change published while a file records (here the naming rule, the interval and the
// overlap) leaves that file as it was opened: it still ends at its own one-minute split,
// without overlap, and only the file after it takes the new name and the new interval.
TEST_F(WriterTest, SettingsChangedWhileAFileRecordsApplyFromTheNextFileOn)
{
    auto w = MakeWriter();
    w->Start(recordings, "Desk");
    Feed(*w, 30);
    RecordingSettings later = settings;
    later.mask = "%name%-later";
    later.splitInterval = 1; // 5 minutes
    later.overlapSeconds = 20;
    source.Publish(later);
    Feed(*w, 330);
    w->Stop();

    const auto records = Finished();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].audioPath, recordings + "/2013-08-05-10-17-42-Desk.wav");
    EXPECT_DOUBLE_EQ(SoxDuration(records[0].audioPath), 60.0);
    EXPECT_EQ(records[1].audioPath, recordings + "/Desk-later.wav");
    EXPECT_DOUBLE_EQ(SoxDuration(records[1].audioPath), 300.0);
}

TEST_F(WriterTest, ASplitDueDuringARunningOverlapClosesAndHandsOnEveryFile)
{
    settings.overlapSeconds = 90; // longer than the interval
    const int filesBefore = OpenFileCount();
    auto w = MakeWriter();
    w->Start(recordings, "Desk");
    Feed(*w, 200);
    w->Stop();
    EXPECT_EQ(OpenFileCount(), filesBefore) << "a recording file was left open";

    const auto records = Finished();
    ASSERT_EQ(records.size(), 4u);
    std::size_t onDisk = 0;
    for (const auto& entry : fs::directory_iterator(recordings)) {
        ++onDisk;
        const test::WavFacts wav = ReadWav(entry.path());
        EXPECT_EQ(wav.fileBytes, 44u + wav.dataSize) << entry.path();
    }
    EXPECT_EQ(onDisk, 4u);
    for (const auto& r : records)
        EXPECT_EQ(r.status, SidecarRecord::kClosed);
    // The older overlap ends where the next split falls due.
    EXPECT_DOUBLE_EQ(SoxDuration(records[0].audioPath), 120.0);
    EXPECT_DOUBLE_EQ(SoxDuration(records[3].audioPath), 20.0);
}

TEST_F(WriterTest, AlignedSplitsCutOnTheQuarterHour)
{
    settings.splitInterval = 2; // 15 minutes
    settings.timeAlign = true;
    auto w = MakeWriter();
    w->Start(recordings, "Desk");
    Feed(*w, (28 * 60 + 18) * 1.0); // to 10:46:00
    w->Stop();

    const auto records = Finished();
    ASSERT_EQ(records.size(), 3u);
    const double at1030 = EncodeDateTime(DateParts{2013, 8, 5, 10, 30, 0, 0});
    const double at1045 = EncodeDateTime(DateParts{2013, 8, 5, 10, 45, 0, 0});
    EXPECT_NEAR(records[0].endTime, at1030, kMs);
    EXPECT_NEAR(records[1].startTime, at1030, kMs);
    EXPECT_NEAR(records[1].endTime, at1045, kMs);
    EXPECT_NEAR(records[2].startTime, at1045, kMs);
    EXPECT_DOUBLE_EQ(SoxDuration(records[0].audioPath), 12 * 60 + 18);
    EXPECT_DOUBLE_EQ(SoxDuration(records[1].audioPath), 15 * 60);
}

// A clock that reads a fraction of a millisecond short of the boundary when the split falls
// due (a clock built from many small steps does) must not start a one-second file.
TEST_F(WriterTest, AClockJustShortOfTheBoundaryKeepsTheAlignment)
{
    settings.timeAlign = true; // 1-minute splits
    const double start = EncodeDateTime(DateParts{2013, 8, 5, 10, 17, 42, 0}) - 0.1 * kMs;
    clock.SetNow(start);
    auto w = MakeWriter();
    w->Start(recordings, "Desk");
    block.assign(kBlockSamples, 0);
    w->Write(block.data(), kBlockBytes, 1);
    // 0.45 ms short of 10:18:00 by the clock, but a whole minute after the aligned 10:16:59.9999.
    const double shortOfBoundary = EncodeDateTime(DateParts{2013, 8, 5, 10, 18, 0, 0}) - 0.55 * kMs;
    clock.AdvanceMs(18000);
    clock.SetNow(shortOfBoundary);
    w->Write(block.data(), kBlockBytes, 1);
    for (int i = 1; i <= 16; ++i) { // two more seconds
        clock.AdvanceMs(125);
        clock.SetNow(shortOfBoundary + i * 125 * kMs);
        w->Write(block.data(), kBlockBytes, 1);
    }
    w->Stop();
    EXPECT_EQ(done.paths.size(), 2u);
}

struct AlignCase {
    int splitInterval;
    DateParts at;
    DateParts expected;
};

TEST(AlignedTime, MovesBackToTheLastStepAndKeepsTheMilliseconds)
{
    const AlignCase cases[] = {
        {0, {2013, 8, 5, 10, 17, 42, 0}, {2013, 8, 5, 10, 17, 0, 0}},
        {1, {2013, 8, 5, 10, 17, 42, 0}, {2013, 8, 5, 10, 15, 0, 0}},
        {2, {2013, 8, 5, 10, 17, 42, 250}, {2013, 8, 5, 10, 15, 0, 250}},
        {3, {2013, 8, 5, 10, 47, 10, 0}, {2013, 8, 5, 10, 40, 0, 0}},
        {4, {2013, 8, 5, 10, 17, 42, 0}, {2013, 8, 5, 10, 0, 0, 0}},
        {5, {2013, 8, 5, 10, 59, 59, 999}, {2013, 8, 5, 10, 0, 0, 999}},
        {6, {2013, 8, 5, 10, 17, 42, 0}, {2013, 8, 5, 10, 0, 0, 0}},  // 2 hours: the full hour
        {7, {2013, 8, 5, 10, 47, 10, 0}, {2013, 8, 5, 10, 30, 0, 0}}, // 3 hours: the half hour
        {7, {2013, 8, 5, 10, 30, 0, 0}, {2013, 8, 5, 10, 30, 0, 0}},
    };
    for (const AlignCase& c : cases) {
        const double got = PcmRecordingWriter::AlignedTime(EncodeDateTime(c.at), c.splitInterval);
        EXPECT_NEAR(got, EncodeDateTime(c.expected), kMs / 2)
            << "interval " << c.splitInterval << " at " << c.at.hour << ":" << c.at.minute;
    }
}

struct MinimumCase {
    const char* what;
    int mode;
    int detectTime;
    int minimumLength;
    double seconds;
    bool kept;
};

class MinimumLengthTable : public WriterTest, public testing::WithParamInterface<MinimumCase> {};

TEST_P(MinimumLengthTable, DeletesOnlyShortVoiceRecordings)
{
    const MinimumCase& c = GetParam();
    owner.mode = c.mode;
    owner.detectTime = c.detectTime;
    owner.minimumLength = c.minimumLength;
    auto w = MakeWriter();
    w->Start(recordings, "Desk");
    const std::string file = w->FileName();
    const std::string sidecar = w->SidecarPath();
    Feed(*w, c.seconds);
    w->Stop();
    EXPECT_EQ(fs::exists(file), c.kept) << c.what;
    EXPECT_EQ(fs::exists(sidecar), c.kept) << c.what;
    EXPECT_EQ(done.paths.size(), c.kept ? 1u : 0u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, MinimumLengthTable,
                         testing::Values(MinimumCase{"5 s of sound and 2 s detect time, minimum 5", 0, 2, 5, 7, false},
                                         MinimumCase{"5 s of sound and 2 s detect time, minimum 4", 0, 2, 4, 7, true},
                                         MinimumCase{"manual recordings are never deleted", 1, 2, 100, 1, true},
                                         MinimumCase{"minimum 0 keeps everything", 0, 2, 0, 1, true}));

struct SplitMinimumCase {
    int minimumLength;
    std::size_t handedOn;
};

class SplitVoiceMinimumTable : public WriterTest, public testing::WithParamInterface<SplitMinimumCase> {};

// The minimum length is for short noises: a long utterance cut by one-minute splits is
// measured as a whole (150 s less 2 s detect time), never piece by piece, so its full pieces
// are not deleted as too short.
TEST_P(SplitVoiceMinimumTable, MeasuresTheWholeUtteranceAcrossItsSplits)
{
    owner.mode = 0;
    owner.detectTime = 2;
    owner.minimumLength = GetParam().minimumLength;
    auto w = MakeWriter();
    w->Start(recordings, "Desk");
    Feed(*w, 150);
    w->Stop();
    EXPECT_EQ(done.paths.size(), GetParam().handedOn);
    std::size_t onDisk = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(recordings))
        ++onDisk;
    EXPECT_EQ(onDisk, GetParam().handedOn);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitVoiceMinimumTable,
                         testing::Values(SplitMinimumCase{60, 3}, SplitMinimumCase{57, 3}, SplitMinimumCase{147, 3},
                                         SplitMinimumCase{148, 0}, SplitMinimumCase{200, 0}));

// Everything beyond the limit is refused by the file system, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        old_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lim = saved_;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_);
    }

private:
    rlimit saved_{};
    void (*old_)(int) = nullptr;
};

// A disk that fills and frees again: what it refused comes back as silence of the same
// length, so every time measured from the file's start stays true, and the gap is logged.
TEST_F(WriterTest, ADiskThatFillsAndFreesLeavesSilenceOfTheMissingLengthAndALogLine)
{
    auto w = MakeWriter();
    w->Start(recordings, "Desk");
    const std::string file = w->FileName();
    {
        // Room for 15 blocks and one byte of the 16th: half a sample.
        FileSizeLimit limit(44 + 15 * kBlockBytes + 1);
        Feed(*w, 3);
    }
    Feed(*w, 1); // the disk has room again
    w->Stop();

    const test::WavFacts wav = ReadWav(file);
    EXPECT_EQ(wav.dataSize, 32u * kBlockBytes);
    EXPECT_EQ(wav.fileBytes, 44u + wav.dataSize);
    EXPECT_EQ(wav.riffSize, wav.dataSize + 36);
    EXPECT_DOUBLE_EQ(SoxDuration(file), 4.0);
    // Every pass at its own place: silence where the disk refused, then pass 24 at 3 s.
    EXPECT_EQ(FirstSample(wav.samples, 14 * kBlockBytes), 14);
    EXPECT_EQ(FirstSample(wav.samples, 15 * kBlockBytes), 0);
    EXPECT_EQ(FirstSample(wav.samples, 23 * kBlockBytes), 0);
    EXPECT_EQ(FirstSample(wav.samples, 24 * kBlockBytes), 24);
    EXPECT_EQ(FirstSample(wav.samples, 31 * kBlockBytes), 31);

    ASSERT_EQ(ui.Errors().size(), 1u) << "told once per file, not once per block";
    EXPECT_EQ(ui.Errors()[0].second, "Error writing audio data");
    const auto messages = ui.Messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("Error writing audio data: ", 0) == 0; }),
              1);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) {
                                return m.rfind("Gap of 1.125 s in the recording of Desk, filled with silence", 0) == 0;
                            }),
              1);
    ASSERT_EQ(done.paths.size(), 1u);
    const SidecarRecord r = ReadSidecar(done.paths[0]);
    EXPECT_EQ(r.status, SidecarRecord::kClosed);
    EXPECT_NEAR(Seconds(r.endTime - r.startTime), 4.0, 1e-3);
}

// Blocks the caller keeps (the channel's ring) go to the disk from where they are. A disk that
// refuses part of a batch in the middle of one of its blocks leaves the same file as when each
// block was copied: the whole frames it took, silence for the rest, and the blocks after it in
// their places.
TEST_F(WriterTest, AShortWriteInsideABatchOfHeldBlocksLosesAndRepeatsNothing)
{
    stream.assign(40 * (kBlockSamples + 3), 0);
    auto w = MakeWriter();
    w->Start(recordings, "Desk");
    const std::string file = w->FileName();
    {
        // Room for 11 blocks and a byte: the disk ends inside the fourth block of the second
        // batch (8 blocks a second), each block its own piece of it.
        FileSizeLimit limit(44 + 11 * kBlockBytes + 1);
        FeedHeld(*w, 3, kBlockSamples + 3);
    }
    FeedHeld(*w, 1, kBlockSamples + 3);
    w->Stop();

    const test::WavFacts wav = ReadWav(file);
    ASSERT_EQ(wav.dataSize, 32u * kBlockBytes);
    EXPECT_EQ(wav.fileBytes, 44u + wav.dataSize);
    for (int k = 0; k < 32; ++k) {
        const short want = k < 11 || k >= 24 ? static_cast<short>(k) : 0;
        int wrong = 0;
        for (int i = 0; i < kBlockSamples; ++i)
            wrong += FirstSample(wav.samples, static_cast<std::size_t>((k * kBlockSamples + i) * 2)) != want;
        EXPECT_EQ(wrong, 0) << "block " << k;
    }
    const auto messages = ui.Messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) {
                                return m.rfind("Gap of 1.625 s in the recording of Desk, filled with silence", 0) == 0;
                            }),
              1);
}

// Held blocks through splits, with and without an overlap (both files' batches then hold the
// same blocks, the older file's from before the split: batches of 7 blocks, so the split
// comes inside one), joined into one piece where they lie side by side or each a piece of its
// own:
// the writer holds no more than it said, never what it gave back, and every file holds its
// blocks, none written over.
TEST_F(WriterTest, HeldBlocksReachEveryFileOfASplitBeforeTheirRoomIsGivenBack)
{
    struct Case {
        int overlap;
        std::size_t stride;
    };
    for (const Case c :
         {Case{0, kBlockSamples}, Case{0, kBlockSamples + 3}, Case{5, kBlockSamples}, Case{5, kBlockSamples + 3}}) {
        SCOPED_TRACE(testing::Message() << "overlap " << c.overlap << " s, stride " << c.stride);
        pass = 0;
        overwritten = 0;
        done.paths.clear();
        clock.SetNow(startTime);
        settings.overlapSeconds = c.overlap;
        stream.assign(70 * 8 * c.stride, 0);
        auto w = MakeWriter(WriteBatch{64 * 1024, 800, true});
        w->Start(recordings, "Desk");
        FeedHeld(*w, 70, c.stride);
        w->Stop();
        const auto files = Finished();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(ExpectPassesFrom(files[0].audioPath, 0), (60 + c.overlap) * 8);
        EXPECT_EQ(ExpectPassesFrom(files[1].audioPath, 480), 80);
    }
}

TEST_F(WriterTest, ATakenNameGetsANumberInsteadOfReplacingARecording)
{
    settings.mask = "%name%";
    auto w = MakeWriter();
    w->Start(recordings, "Desk");
    Feed(*w, 1);
    w->Stop();
    w->Start(recordings, "Desk");
    EXPECT_EQ(w->FileName(), recordings + "/Desk-2.wav");
    EXPECT_EQ(w->SidecarPath(), data + "/Desk-2.orva");
    Feed(*w, 2);
    w->Stop();
    EXPECT_DOUBLE_EQ(SoxDuration(recordings + "/Desk.wav"), 1.0);
    EXPECT_DOUBLE_EQ(SoxDuration(recordings + "/Desk-2.wav"), 2.0);

    // Same name in another folder: the sidecars share one folder and must not collide either.
    const std::string other = dir.file("other");
    fs::create_directories(other);
    auto w2 = MakeWriter();
    w2->Start(other, "Desk");
    EXPECT_EQ(w2->SidecarPath(), data + "/Desk-3.orva");
    EXPECT_EQ(ReadSidecar(w2->SidecarPath()).audioPath, other + "/Desk-3.wav");
}

TEST_F(WriterTest, LongNamesKeepTheFileNameAndCutTheSidecarsChannelName)
{
    // As long a name as the sidecar's 255-byte path field lets through whole (200 characters
    // where the test folder is short), and in any case longer than the 128 a name field holds.
    const std::size_t room = 255 - (recordings.size() + std::string("/2013-08-05-10-17-42-.wav").size());
    const std::string name(std::min<std::size_t>(200, room), 'n');
    ASSERT_GT(name.size(), 128u);
    auto w = MakeWriter();
    w->Start(recordings, name);
    EXPECT_EQ(w->FileName(), recordings + "/2013-08-05-10-17-42-" + name + ".wav");
    const SidecarRecord r = ReadSidecar(w->SidecarPath());
    EXPECT_EQ(r.channelName, std::string(128, 'n'));
    EXPECT_EQ(r.audioPath, w->FileName());
}

TEST_F(WriterTest, APathTooLongForTheSidecarShortensTheNameSoTheRecordStaysTrue)
{
    std::string deep = recordings;
    while (deep.size() < 200)
        deep += "/" + std::string(40, 'd');
    fs::create_directories(deep);
    auto w = MakeWriter();
    w->Start(deep, std::string(120, 'n'));
    EXPECT_EQ(w->FileName().size(), 255u);
    EXPECT_EQ(w->FileName().substr(w->FileName().size() - 4), ".wav");
    EXPECT_EQ(ReadSidecar(w->SidecarPath()).audioPath, w->FileName());
    EXPECT_TRUE(fs::exists(w->FileName()));

    std::string tooDeep = deep;
    while (tooDeep.size() < 260)
        tooDeep += "/" + std::string(40, 'e');
    fs::create_directories(tooDeep);
    auto w2 = MakeWriter();
    EXPECT_THROW(w2->Start(tooDeep, "n"), std::runtime_error);
    EXPECT_FALSE(w2->Recording());
}

TEST_F(WriterTest, AFileThatCannotBeCreatedLeavesTheWriterIdleAndNoSidecar)
{
    auto w = MakeWriter();
    EXPECT_THROW(w->Start(dir.file("missing"), "Desk"), std::system_error);
    EXPECT_FALSE(w->Recording());
    for (const auto& e : fs::directory_iterator(data))
        EXPECT_NE(e.path().extension(), ".orva") << e.path();
    EXPECT_THROW(w->Start("", "Desk"), std::invalid_argument);
    block.assign(kBlockSamples, 1);
    EXPECT_EQ(w->Write(block.data(), kBlockBytes, 1), 0);
}

TEST_F(WriterTest, AFailedCloseAtASplitIsReportedAndRecordingGoesOn)
{
    auto w = MakeWriter();
    w->Start(recordings, "Desk");
    Feed(*w, 10);
    fs::remove(w->SidecarPath()); // deleted meanwhile, as by the browser
    Feed(*w, 60);
    EXPECT_TRUE(w->Recording());
    EXPECT_EQ(ui.Errors().size(), 1u);
    EXPECT_TRUE(done.paths.empty());
    w->Stop();
    ASSERT_EQ(done.paths.size(), 1u);
    EXPECT_DOUBLE_EQ(SoxDuration(ReadSidecar(done.paths[0]).audioPath), 10.0);
}

// The recording folder removed, with the file that records in it: the writer makes the folder
// again, puts back everything recorded so far and goes on in the same file; a split after
// that opens its file in the new folder too.
TEST_F(WriterTest, ARecordingFolderRemovedWhileRecordingIsMadeAgainWithEverythingRecorded)
{
    auto w = MakeWriter();
    w->Start(recordings, "Desk");
    const std::string file = w->FileName();
    Feed(*w, 3);
    fs::remove_all(recordings);
    Feed(*w, 3);
    w->Stop();
    ASSERT_EQ(done.paths.size(), 1u);
    const test::WavFacts wav = ReadWav(file);
    ASSERT_EQ(wav.dataSize, 48u * kBlockBytes);
    EXPECT_EQ(wav.fileBytes, 44u + wav.dataSize);
    for (int k : {0, 23, 24, 47})
        EXPECT_EQ(FirstSample(wav.samples, static_cast<std::size_t>(k) * kBlockBytes), k) << "pass " << k;
    EXPECT_NEAR(Seconds(ReadSidecar(done.paths[0]).endTime - ReadSidecar(done.paths[0]).startTime), 6.0, 1e-3);
    const auto messages = ui.Messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("The recording folder was removed: ", 0) == 0; }),
              1);

    // Removed again just before a close: the close puts it back too.
    w->Start(recordings, "Desk");
    Feed(*w, 0.5);
    fs::remove_all(recordings);
    w->Stop();
    ASSERT_EQ(done.paths.size(), 2u);
    EXPECT_DOUBLE_EQ(SoxDuration(ReadSidecar(done.paths[1]).audioPath), 0.5);

    // Removed just before a split: the file the split closes puts the folder back, and the
    // next file opens in it.
    w->Start(recordings, "Desk");
    Feed(*w, 59.5);
    fs::remove_all(recordings);
    Feed(*w, 1);
    w->Stop();
    ASSERT_EQ(done.paths.size(), 4u);
    EXPECT_DOUBLE_EQ(SoxDuration(ReadSidecar(done.paths[2]).audioPath), 60.0);
    EXPECT_DOUBLE_EQ(SoxDuration(ReadSidecar(done.paths[3]).audioPath), 0.5);
}

// The data folder removed while a file records: the file's sidecar is written again at its
// close, so the recording is still listed and compressed, and the next file gets its own.
TEST_F(WriterTest, ADataFolderRemovedWhileRecordingGetsTheSidecarsWrittenAgain)
{
    auto w = MakeWriter();
    w->Start(recordings, "Desk");
    Feed(*w, 3);
    fs::remove_all(data);
    Feed(*w, 60); // the split closes the first file and opens the next
    w->Stop();
    ASSERT_EQ(done.paths.size(), 2u);
    const SidecarRecord first = ReadSidecar(done.paths[0]);
    EXPECT_EQ(first.status, SidecarRecord::kClosed);
    EXPECT_EQ(first.channelName, "Desk");
    EXPECT_NEAR(Seconds(first.endTime - first.startTime), 60.0, 1e-3);
    EXPECT_DOUBLE_EQ(SoxDuration(first.audioPath), 60.0);
    EXPECT_EQ(ReadSidecar(done.paths[1]).status, SidecarRecord::kClosed);
    EXPECT_TRUE(ui.Errors().empty());
    const auto messages = ui.Messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) {
                                return m.find("was missing and was written again") != std::string::npos;
                            }),
              1);
}

TEST_F(WriterTest, FreeingTheWriterClosesAndHandsOnWhatIsOpen)
{
    settings.overlapSeconds = 10;
    {
        auto w = MakeWriter();
        w->Start(recordings, "Desk");
        Feed(*w, 65); // a split, with its overlap still running
        EXPECT_TRUE(w->Overlapping());
    }
    const auto records = Finished();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_DOUBLE_EQ(SoxDuration(records[0].audioPath), 65.0);
    EXPECT_DOUBLE_EQ(SoxDuration(records[1].audioPath), 5.0);
}

} // namespace
} // namespace orva::engine
