/*
 * Checks how RecoverCrashedRecordings treats the records in the data folder: recordings left in
 * the recording state, closed ones nobody queued, and sidecars damaged by the crash. Each test
 * builds recordings and sidecars through the fixture, then calls recovery with a queue that either
 * converts (Make) or holds files unconverted (MakeIdle). Afterwards it inspects the returned
 * count, the repaired WAV header, the rewritten sidecar and the "Recording ..." lines sent to the
 * UI. Converted files are awaited through the queue's messages, which the fixture collects in
 * results.
 */
#include "compress/CrashRecovery.h"
#include "compress/CompressionQueue.h"
#include "config/Config.h"

#include "AudioFileTools.h"
#include "QueueTestKit.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace orva::compress {
namespace {

using engine::SidecarRecord;
using test::MakeRecording;
using test::ReadFile;
using test::RecordingSpec;

std::uint32_t U32At(const std::string& b, std::size_t at)
{
    return test::U32(b, at);
}

// Sets a file's last change to a local date-time and returns that moment as a day count.
double SetModified(const std::string& path, int year, int month, int day, int hour, int minute, int second)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies on that date, so the wall-clock time
    // is kept as given.
    local.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    // Both the access and the modification time are set to the same moment. The final 0 follows
    // symlinks.
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // The day count comes from the same fields, so it matches the time the file now carries.
    return platform::EncodeDateTime({year, month, day, hour, minute, second, 0});
}

class CrashRecovery : public testing::Test {
protected:
    // What recovery rebuilds a damaged record from: the defaults unless a test says otherwise.
    config::SettingsRecord settings;

    std::unique_ptr<CompressionQueue> Make()
    {
        auto p = std::make_unique<CompressionQueue>(folders.base);
        // Every queue message lands in results, which the tests wait on to know a conversion
        // finished.
        p->SetOnMessage([this](const std::string& m, const std::string& s) { results(m, s); });
        return p;
    }

    // A queue that takes files but converts none, to look at the records as recovery left them.
    std::unique_ptr<CompressionQueue> MakeIdle()
    {
        auto p = Make();
        p->Converter().Abort();
        return p;
    }

    test::Recording Interrupted(const std::string& name, int outputKind, double seconds)
    {
        RecordingSpec spec;
        spec.name = name;
        spec.channels = 2;
        spec.seconds = seconds;
        spec.status = SidecarRecord::kRecording;
        // A zero data size in the header is what recovery must correct from the file's real
        // length.
        spec.headerDataSize = 0; // written when the file was opened, never finished
        spec.outputKind = outputKind;
        spec.mp3 = test::Mp3Cbr();
        return MakeRecording(folders, spec);
    }

    test::Recording Closed(const std::string& name, double startTime, int status = SidecarRecord::kClosed)
    {
        RecordingSpec spec;
        spec.name = name;
        spec.seconds = 0.3;
        spec.startTime = startTime;
        spec.status = status;
        return MakeRecording(folders, spec);
    }

    std::vector<std::string> RecoveryLines()
    {
        std::vector<std::string> out;
        for (const auto& m : folders.ui.Messages())
            if (m.rfind("Recording ", 0) == 0)
                out.push_back(m);
        return out;
    }

    test::QueueFolders folders;
    test::QueueResults results;
};

TEST_F(CrashRecovery, ARecordingCutOffByACrashIsClosedFromItsRealLength)
{
    const auto rec = Interrupted("cut-off", 1, 2.0);
    // 22050 frames per second × 4 bytes per 16-bit stereo frame × 2 seconds = 176400 data bytes.
    const std::uint32_t dataBytes = 22050 * 4 * 2;
    const double modified = SetModified(rec.audio, 2024, 3, 7, 14, 5, 9);
    auto queue = MakeIdle();

    EXPECT_EQ(RecoverCrashedRecordings(folders.data, *queue, settings), 1);

    const std::string bytes = ReadFile(rec.audio);
    // The RIFF size at offset 4 covers the 36 header bytes after it plus the data. The data
    // chunk's size is at offset 40.
    EXPECT_EQ(U32At(bytes, 4), dataBytes + 36);
    EXPECT_EQ(U32At(bytes, 40), dataBytes);
    const SidecarRecord record = engine::ReadSidecar(rec.sidecar);
    EXPECT_EQ(record.status, SidecarRecord::kClosed);
    // It ends where its audio does, not at the file's last change, which comes later by the
    // sound server's latency and the writer's lag.
    EXPECT_NEAR((record.endTime - record.startTime) * platform::kSecondsPerDay, 2.0, 1e-3);
    EXPECT_EQ(record.audioPath, rec.audio);
    struct stat st {};
    ASSERT_EQ(::stat(rec.audio.c_str(), &st), 0);
    EXPECT_NEAR(platform::EncodeDateTime({2024, 3, 7, 14, 5, 9, 0}), modified, 1e-9);
    std::tm local{};
    // The recovered file's modification time must still read 14:05:09 local time, so repairing the
    // header must not move it.
    localtime_r(&st.st_mtim.tv_sec, &local);
    EXPECT_EQ(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 14 * 3600 + 5 * 60 + 9)
        << "the file keeps the time its recording ended";
    EXPECT_EQ(RecoveryLines(), std::vector<std::string>{"Recording recovered after an interruption: cut-off"});
}

TEST_F(CrashRecovery, TheRecoveredRecordingIsConvertedAndPlays)
{
    const auto rec = Interrupted("power-cut", 1, 2.0);
    // Unlike MakeIdle, this queue converts, so the recovered recording is compressed and its
    // sidecar updated.
    auto queue = Make();
    ASSERT_EQ(RecoverCrashedRecordings(folders.data, *queue, settings), 1);
    ASSERT_TRUE(results.WaitFor(1));
    EXPECT_EQ(results.Messages(), std::vector<std::string>{"File: power-cut compressed."});
    const SidecarRecord record = engine::ReadSidecar(rec.sidecar);
    EXPECT_EQ(record.status, SidecarRecord::kCompressed);
    const auto probe = test::Probe(record.audioPath);
    // Missing probe keys map to values that fail the comparison rather than throwing.
    EXPECT_EQ(probe.count("codec_name") ? probe.at("codec_name") : "", "mp3");
    EXPECT_NEAR(probe.count("duration") ? std::stod(probe.at("duration")) : -1, 2.0, 0.1);
}

TEST_F(CrashRecovery, ClosedRecordingsNoQueueFileListsAreQueuedInRecordingOrder)
{
    const auto later = Closed("b-later", 45000.6);
    const auto earlier = Closed("c-earlier", 45000.2);
    const auto listed = Closed("a-listed", 45000.1);
    // Of six closed records, one is already in the saved queue, one is in the broken list, and two
    // have finished as compressed or failed. Only the remaining two are queued.
    const auto broken = Closed("d-broken", 45000.3);
    const auto compressed = Closed("e-compressed", 45000.4, SidecarRecord::kCompressed);
    const auto failed = Closed("f-failed", 45000.5, SidecarRecord::kFailed);
    test::WriteFile(folders.base + CompressionQueue::kQueueFileName, listed.sidecar + "\r\n");
    test::WriteFile(folders.base + CompressionQueue::kBrokenFileName, broken.sidecar + "\r\n");

    auto queue = Make();
    EXPECT_EQ(RecoverCrashedRecordings(folders.data, *queue, settings), 2);
    ASSERT_TRUE(results.WaitFor(2));
    EXPECT_EQ(results.Messages(),
              (std::vector<std::string>{"File: c-earlier compressed.", "File: b-later compressed."}));
    auto lines = RecoveryLines();
    // Sorting drops any dependence on the order in which the two lines were logged.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"Recording queued again after an interruption: b-later",
                                               "Recording queued again after an interruption: c-earlier"}));
    EXPECT_EQ(engine::ReadSidecar(compressed.sidecar).status, SidecarRecord::kCompressed);
    EXPECT_EQ(engine::ReadSidecar(failed.sidecar).status, SidecarRecord::kFailed);

    // The listed one comes back through the saved queue, once.
    queue->LoadQueue();
    ASSERT_TRUE(results.WaitFor(3));
    EXPECT_EQ(results.Messages().back(), "File: a-listed compressed.");
    EXPECT_EQ(engine::ReadSidecar(broken.sidecar).status, SidecarRecord::kClosed);
}

TEST_F(CrashRecovery, ARecordingThatCannotBeBroughtBackIsMarkedFailedAndLeftAlone)
{
    const auto missing = Interrupted("no-audio", 0, 0.5);
    std::filesystem::remove(missing.audio);
    const auto garbled = Interrupted("garbled", 0, 0.5);
    std::string bytes = ReadFile(garbled.audio);
    // Overwriting the first four bytes spoils the RIFF signature. The file must then be left byte
    // for byte as it is.
    bytes.replace(0, 4, "JUNK");
    test::WriteFile(garbled.audio, bytes);
    auto queue = MakeIdle();

    EXPECT_EQ(RecoverCrashedRecordings(folders.data, *queue, settings), 0);

    EXPECT_EQ(engine::ReadSidecar(missing.sidecar).status, SidecarRecord::kFailed);
    EXPECT_EQ(engine::ReadSidecar(garbled.sidecar).status, SidecarRecord::kFailed);
    EXPECT_EQ(ReadFile(garbled.audio), bytes);
    const auto lines = RecoveryLines();
    ASSERT_EQ(lines.size(), 2u);
    // The garbled line ends with a reason that is checked only up to its opening parenthesis.
    EXPECT_EQ(lines[0].rfind("Recording could not be recovered: garbled (", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Recording could not be recovered: no-audio (the recording file is missing)");
    // Failed recordings are not queued.
    EXPECT_TRUE(queue->Pending().empty());
}

TEST_F(CrashRecovery, NothingToRecoverLogsNothing)
{
    Closed("done", 45000.1, SidecarRecord::kCompressed);
    // A hidden file with the record extension and an unrelated text file must both be passed over
    // without any UI line.
    test::WriteFile(folders.data + "/.hidden.orva", "not a record");
    test::WriteFile(folders.data + "/notes.txt", "not a record");
    auto queue = MakeIdle();
    EXPECT_EQ(RecoverCrashedRecordings(folders.data, *queue, settings), 0);
    EXPECT_TRUE(folders.ui.Lines().empty());
}

// A sidecar damaged by the crash that cut its recording short: the recording is found again by
// the sidecar's name, repaired and queued, and the record rebuilt from the WAV file and its name.
struct Damage {
    // Becomes the suffix of each instantiated test's name.
    const char* what;
    // A plain function pointer, so only captureless lambdas fit.
    void (*apply)(const std::string& sidecar);
};

void TruncateTo(const std::string& path, std::size_t size)
{
    std::filesystem::resize_file(path, size);
}

class DamagedSidecar : public CrashRecovery, public testing::WithParamInterface<Damage> {
protected:
    DamagedSidecar()
    {
        // The rebuilt record takes its output folder and codec from these settings.
        settings.OutputPath = folders.output;
        settings.Codec = 1;
    }

    std::vector<std::string> KeptRecords() const
    {
        std::vector<std::string> kept;
        for (const auto& e : std::filesystem::directory_iterator(folders.data))
            if (e.path().filename().string().find(".orva.bad-") != std::string::npos)
                kept.push_back(e.path().string());
        return kept;
    }
};

TEST_P(DamagedSidecar, TheCutOffRecordingIsRepairedAndQueuedWithARebuiltRecord)
{
    const auto rec = Interrupted("2024-03-07-14-05-09-Studio", 1, 2.0);
    // The name gives 14:05:09 as the start. The file's change at 14:05:11 matches the end of a
    // 2-second recording.
    SetModified(rec.audio, 2024, 3, 7, 14, 5, 11);
    GetParam().apply(rec.sidecar);
    auto queue = Make();

    EXPECT_EQ(RecoverCrashedRecordings(folders.data, *queue, settings), 1);
    ASSERT_TRUE(results.WaitFor(1));
    EXPECT_EQ(results.Messages(), std::vector<std::string>{"File: 2024-03-07-14-05-09-Studio compressed."});

    const SidecarRecord record = engine::ReadSidecar(rec.sidecar);
    EXPECT_EQ(record.status, SidecarRecord::kCompressed);
    // The channel is the part of the name after the date and time.
    EXPECT_EQ(record.channelName, "Studio");
    EXPECT_EQ(record.sampleRate, 22050);
    EXPECT_NEAR(record.startTime, platform::EncodeDateTime({2024, 3, 7, 14, 5, 9, 0}), platform::kOneSecond / 10);
    EXPECT_NEAR(record.endTime, platform::EncodeDateTime({2024, 3, 7, 14, 5, 11, 0}), platform::kOneSecond / 10);
    EXPECT_NEAR(test::ProbedSeconds(record.audioPath), 2.0, 0.1) << "the whole recording was converted";
    EXPECT_EQ(KeptRecords().size(), 1u) << "the damaged record is kept beside the new one";
    const auto lines = RecoveryLines();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Recording record " + rec.sidecar + " was damaged and has been rebuilt from " + rec.audio +
                            "; the damaged record was kept as " + KeptRecords().at(0));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedSidecar,
                         testing::Values(Damage{"Empty", [](const std::string& p) { TruncateTo(p, 0); }},
                                         Damage{"OneByte", [](const std::string& p) { TruncateTo(p, 1); }},
                                         Damage{"HalfARecord",
                                                [](const std::string& p) { TruncateTo(p, SidecarRecord::kSize / 2); }},
                                         Damage{"StatusOverwritten",
                                                [](const std::string& p) {
                                                    std::string b = ReadFile(p);
                                                    // Four bytes at offset 24 are overwritten while the
                                                    // record keeps its full length.
                                                    b.replace(24, 4, "\x41\x41\x41\x41");
                                                    test::WriteFile(p, b);
                                                }}),
                         [](const testing::TestParamInfo<Damage>& i) { return std::string(i.param.what); });

TEST_F(DamagedSidecar, ANameTheRuleDidNotMakeStartsWhereTheFileEndsLessItsLength)
{
    const auto rec = Interrupted("holiday", 1, 2.0);
    const double modified = SetModified(rec.audio, 2024, 3, 7, 14, 5, 11);
    // The sidecar is cut to 100 bytes.
    TruncateTo(rec.sidecar, 100);
    auto queue = MakeIdle();
    EXPECT_EQ(RecoverCrashedRecordings(folders.data, *queue, settings), 1);
    const SidecarRecord record = engine::ReadSidecar(rec.sidecar);
    EXPECT_EQ(record.status, SidecarRecord::kClosed);
    EXPECT_EQ(record.channelName, "holiday");
    // With no date in the name, the start is the file's change time less the 2-second length, and
    // the whole name becomes the channel.
    EXPECT_NEAR(record.startTime, modified - 2 * platform::kOneSecond, platform::kOneSecond / 10);
    EXPECT_NEAR(record.endTime, modified, platform::kOneSecond / 10);
    EXPECT_EQ(U32At(ReadFile(rec.audio), 40), 22050u * 4 * 2) << "the header holds the real length";
}

TEST_F(DamagedSidecar, ACompressedRecordingIsRecordedAsSuchAndNotQueued)
{
    const struct {
        const char* stem;
        const char* command; // makes the compressed file from the PCM one: %s in, %s out
        int kind;
        const char* extension;
    } cases[] = {
        {"2024-03-07-14-05-09-Gate", "lame --quiet '%s' '%s'", 1, ".mp3"},
        {"2024-03-07-14-06-09-Gate", "opusenc --quiet '%s' '%s'", 2, ".opus"},
        {"2024-03-07-14-07-09-Gate", "flac -s '%s' -o '%s'", 3, ".flac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        const auto rec = Closed(c.stem, 45000.1);
        const std::string compressed = folders.output + "/" + c.stem + c.extension;
        char command[1024];
        std::snprintf(command, sizeof command, c.command, rec.audio.c_str(), compressed.c_str());
        // The encoder must be installed and succeed; the PCM file is then removed, so recovery can
        // only find the compressed one.
        ASSERT_EQ(std::system(command), 0);
        std::filesystem::remove(rec.audio);
        TruncateTo(rec.sidecar, 10);
        auto queue = MakeIdle();
        // A recording found already compressed counts as nothing recovered and is not queued.
        EXPECT_EQ(RecoverCrashedRecordings(folders.data, *queue, settings), 0);
        const SidecarRecord record = engine::ReadSidecar(rec.sidecar);
        EXPECT_EQ(record.status, SidecarRecord::kCompressed);
        EXPECT_EQ(record.outputKind, c.kind);
        EXPECT_EQ(record.audioPath, compressed);
        EXPECT_EQ(record.channelName, "Gate");
        EXPECT_TRUE(queue->Pending().empty());
    }
}

TEST_F(DamagedSidecar, ARecordWithoutItsAudioIsLeftAsItIs)
{
    const auto rec = Interrupted("2024-03-07-14-05-09-Lost", 1, 0.5);
    std::filesystem::remove(rec.audio);
    TruncateTo(rec.sidecar, 5);
    auto queue = MakeIdle();
    EXPECT_EQ(RecoverCrashedRecordings(folders.data, *queue, settings), 0);
    // With no audio file to rebuild from, the damaged sidecar keeps its 5 bytes.
    EXPECT_EQ(std::filesystem::file_size(rec.sidecar), 5u);
    EXPECT_EQ(RecoveryLines(), std::vector<std::string>{"Recording record " + rec.sidecar +
                                                        " is damaged and no audio file of its name was found; it is "
                                                        "left as it is"});
}

} // namespace
} // namespace orva::compress
