/*
 * Drives the cleanup thread with a manual clock and checks which recordings it deletes. Each test
 * writes audio files into a recordings folder and sidecar records into a data folder under a temp
 * directory. It then starts the thread with its last run one day back, moves the clock, sets the
 * wake event and waits for the handled callback before it inspects the files. The checks cover
 * which records are old and finished enough, the limit of one pass a day, which file is deleted,
 * and what each skipped record reports to the recording sink ui.
 */
#include "system/CleanupThread.h"

#include "config/Config.h"
#include "engine/Sidecar.h"
#include "platform/DateTime.h"
#include "platform/ManualClock.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"
#include "engine/FileAccessMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace orva::system {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Clock values and ages are in days, so one hour is a twenty-fourth of a day.
constexpr double kHour = 1.0 / 24.0;

class CleanupThreadTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The shared file-access mutex holds one folder for the whole process; it is switched to
        // this test's data folder here and restored in TearDown.
        savedData_ = orva::engine::FileAccessMutex::Shared().Folder();
        fs::create_directories(data);
        fs::create_directories(output);
        orva::engine::FileAccessMutex::Shared().SetFolder(data);
        settings.dataFolder = data;
        // Sidecars live in data and audio in output; only audio inside the recording folders may
        // be deleted.
        settings.recordingFolders = {output};
    }

    void TearDown() override
    {
        // Resetting the thread ends and joins it first, so no pass can run after the shared folder
        // is switched back.
        thread.reset();
        orva::engine::FileAccessMutex::Shared().SetFolder(savedData_);
    }

    struct Rec {
        std::string audio, sidecar;
        // Gone and Kept each need both files to agree, so a pass that removes only one of the pair
        // fails both checks.
        bool Gone() const { return !fs::exists(audio) && !fs::exists(sidecar); }
        bool Kept() const { return fs::exists(audio) && fs::exists(sidecar); }
    };

    // A recording begun ageDays ago (by the test clock), its audio under the given extension.
    Rec Make(const std::string& name, double ageDays, const std::string& extension = ".wav",
             int status = engine::SidecarRecord::kCompressed)
    {
        // The sidecar carries the recording's name but sits in the data folder, apart from its
        // audio.
        Rec r{output + "/" + name + extension, data + "/" + name + ".orva"};
        test::WriteFile(r.audio, "audio");
        engine::SidecarRecord record;
        record.startTime = clock.Now() - ageDays;
        // With endTime equal to startTime, the age comes from one moment: at a clock of 45000.5,
        // ageDays 31 gives a start of 44969.5.
        record.endTime = record.startTime;
        record.status = status;
        record.audioPath = r.audio;
        engine::CreateSidecar(r.sidecar, record);
        return r;
    }

    // The thread as the program starts it: last run a day before now.
    void Start()
    {
        // The callback sets handled each time the thread has dealt with a wake, and Wake waits on
        // that.
        thread = std::make_unique<CleanupThread>(event, clock, [this] { handled.Set(); });
        thread->SetSettings(settings);
        // A last run exactly one day back makes a pass due on the first wake.
        thread->SetLastRun(clock.Now() - 1.0);
        thread->Start();
    }

    // A compression result arrives a little later; returns when the thread has dealt with it.
    void Wake(double afterDays = platform::kOneSecond)
    {
        // The clock moves before the event is set, so the thread sees the new time when it wakes.
        clock.SetNow(clock.Now() + afterDays);
        event.Set();
        // If handled is not set within 60 s, the test stops here instead of checking files the
        // pass never reached.
        ASSERT_TRUE(handled.WaitFor(std::chrono::seconds(60))) << "the cleanup thread did not answer";
    }

    TempDir dir;
    std::string data = dir.file("data");
    std::string output = dir.file("rec");
    platform::ManualClock clock{45000.5};
    test::RecordingEventSink ui{clock};
    platform::AutoResetEvent event;
    platform::AutoResetEvent handled;
    std::unique_ptr<CleanupThread> thread;
    CleanupThread::Settings settings; // handed to the thread by Start

private:
    std::string savedData_;
};

TEST_F(CleanupThreadTest, DaysZeroNeverDeletes)
{
    // Zero days keeps a 400-day-old recording, even across a second pass two days later.
    settings.days = 0;
    const Rec ancient = Make("ancient", 400);
    Start();
    Wake();
    Wake(2.0);
    EXPECT_TRUE(ancient.Kept());
}

TEST_F(CleanupThreadTest, OnePassADayDeletesWhatIsMoreThanDaysWholeDaysOld)
{
    settings.days = 30;
    const Rec old31 = Make("old31", 31);
    const Rec old45 = Make("old45", 45);
    // 31 days less half an hour is 30 whole days, which is not more than 30, so it stays.
    const Rec almost = Make("almost", 31 - 0.5 * kHour); // 30 whole days and 23.5 hours
    const Rec recent = Make("recent", 5);
    // Saved to check afterwards that the pass left the working directory unchanged.
    const fs::path cwd = fs::current_path();
    Start();

    Wake();
    EXPECT_TRUE(old31.Gone());
    EXPECT_TRUE(old45.Gone());
    EXPECT_TRUE(almost.Kept());
    EXPECT_TRUE(recent.Kept());
    EXPECT_EQ(fs::current_path(), cwd) << "the process's current directory is not the cleanup's to change";

    Wake(kHour); // "almost" is 31 days old now, but a day has not passed since the pass
    EXPECT_TRUE(almost.Kept());

    // A further day makes a pass due; "almost" is now 32 whole days old, and "recent" is only 6.
    Wake(1.0);
    EXPECT_TRUE(almost.Gone());
    EXPECT_TRUE(recent.Kept());
}

TEST_F(CleanupThreadTest, AgesAreWholeTwentyFourHourPeriods)
{
    // With days 1 a recording needs 48 hours to be deleted; 47:59:59 still counts as one whole
    // day.
    settings.days = 1;
    struct {
        const char* name;
        double hours;
        bool deleted;
    } cases[] = {{"h24", 24, false},
                 {"h47", 47, false},
                 {"h47m59s59", 47 + 3599.0 / 3600, false},
                 {"h48", 48, true},
                 {"h49", 49, true}};
    Start();
    // Moving one second past the day since the last run makes the pass due now, so Wake(0) runs it
    // with every age exactly as listed.
    clock.SetNow(clock.Now() + platform::kOneSecond);
    std::vector<Rec> recs;
    for (const auto& c : cases)
        recs.push_back(Make(c.name, c.hours * kHour));
    Wake(0);
    for (std::size_t i = 0; i < recs.size(); ++i)
        EXPECT_EQ(recs[i].Gone(), cases[i].deleted) << cases[i].name;
}

TEST_F(CleanupThreadTest, OnlyFinishedRecordingsAreDeletedHoweverOld)
{
    using engine::SidecarRecord;
    settings.days = 10;
    // Closed means queued for compression; only compressed and failed records count as finished.
    struct {
        const char* name;
        int status;
        bool deleted;
    } cases[] = {{"recording", SidecarRecord::kRecording, false},
                 {"queued", SidecarRecord::kClosed, false},
                 {"compressed", SidecarRecord::kCompressed, true},
                 {"failed", SidecarRecord::kFailed, true}};
    std::vector<Rec> recs;
    for (const auto& c : cases)
        recs.push_back(Make(c.name, 20, ".wav", c.status));
    Start();
    Wake();
    for (std::size_t i = 0; i < recs.size(); ++i)
        EXPECT_EQ(recs[i].Gone(), cases[i].deleted) << cases[i].name;
}

// A recording waiting for the archive is its only copy: however old, it stays until it is
// archived.
TEST_F(CleanupThreadTest, ARecordingWaitingForTheArchiveIsKeptUntilArchived)
{
    settings.days = 10;
    const Rec waiting = Make("waiting", 20);
    const Rec archived = Make("archived", 20);
    // Atomic because the keep callback can run on the cleanup thread while the test changes the
    // flag.
    std::atomic<bool> archiving{true};
    // Built by hand instead of through Start so that SetKeep is in place before the thread starts.
    thread = std::make_unique<CleanupThread>(event, clock, [this] { handled.Set(); });
    // The callback gets each sidecar path, and true spares that recording from the pass.
    thread->SetKeep([&](const std::string& sidecar) { return archiving && sidecar == waiting.sidecar; });
    thread->SetSettings(settings);
    thread->SetLastRun(clock.Now() - 1.0);
    thread->Start();
    Wake();
    EXPECT_TRUE(waiting.Kept());
    EXPECT_TRUE(archived.Gone());

    archiving = false;
    // 1.1 days puts the wake past one day after the first pass, so a new pass runs.
    Wake(1.1); // the next day's pass
    EXPECT_TRUE(waiting.Gone());
}

TEST_F(CleanupThreadTest, TheAudioFileNamedInTheSidecarIsDeleted)
{
    settings.days = 10;
    const Rec mp3 = Make("call", 20, ".mp3");
    const std::string unrelated = output + "/call.wav";
    // A .wav with the same base name sits beside the .mp3, so only the path stored in the sidecar
    // may decide what is deleted.
    test::WriteFile(unrelated, "another file of the same name");
    Start();
    Wake();
    EXPECT_TRUE(mp3.Gone());
    EXPECT_TRUE(fs::exists(unrelated)) << "only the file the sidecar names is the recording";
}

TEST_F(CleanupThreadTest, ASidecarNamingAFileOutsideTheRecordingsIsLoggedAndKept)
{
    settings.days = 10;
    // The notes file sits in the temp root, outside the only recording folder.
    const std::string notes = dir.file("important-notes.txt");
    test::WriteFile(notes, "not a recording");
    Rec stray = Make("important-notes", 20);
    auto record = engine::ReadSidecar(stray.sidecar);
    record.audioPath = notes;
    // The sidecar now points at that file; the pass must refuse it, log one message and still
    // delete "old".
    engine::WriteSidecar(stray.sidecar, record);
    const Rec old = Make("old", 20);
    Start();
    Wake();
    EXPECT_TRUE(old.Gone());
    EXPECT_TRUE(fs::exists(notes));
    EXPECT_TRUE(fs::exists(stray.sidecar));
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0], "Unable to delete recording important-notes (" + notes +
                                    " is not a recording file in the recording folders)");
}

TEST_F(CleanupThreadTest, OneUnreadableSidecarDoesNotStopThePass)
{
    settings.days = 10;
    // A five-byte sidecar cannot be read as a record, and it yields the single message checked
    // below.
    test::WriteFile(data + "/damaged.orva", "short");
    // A name that starts with a dot is not treated as a sidecar, so despite its age it is neither
    // deleted nor reported.
    const Rec hidden = Make(".hidden", 20);
    const Rec old = Make("old", 20);
    Start();
    Wake();
    EXPECT_TRUE(old.Gone());
    EXPECT_TRUE(fs::exists(data + "/damaged.orva"));
    EXPECT_TRUE(hidden.Kept()) << "hidden files are not sidecars";
    ASSERT_EQ(ui.Messages().size(), 1u);
    // An unreadable sidecar goes to Messages, not Errors, and is named without its extension.
    EXPECT_EQ(ui.Messages()[0].rfind("Unable to check recording for deletion: damaged (", 0), 0u) << ui.Messages()[0];
    EXPECT_TRUE(ui.Errors().empty());
}

TEST_F(CleanupThreadTest, AFolderThatCannotBeListedIsReportedOnceADay)
{
    settings.days = 10;
    // A data folder that does not exist cannot be listed.
    settings.dataFolder = dir.file("missing");
    Start();
    Wake();
    ASSERT_EQ(ui.Errors().size(), 1u);
    EXPECT_EQ(ui.Errors()[0].first, "ORVA");
    // An hour later no pass is due, so the error is not reported again.
    Wake(kHour);
    EXPECT_EQ(ui.Errors().size(), 1u);
}

TEST_F(CleanupThreadTest, ClosingWhileItWaitsEndsItWithoutAPass)
{
    settings.days = 10;
    const Rec old = Make("old", 20);
    Start();
    // A pass is now due, but the thread has not been woken.
    clock.SetNow(clock.Now() + 1.0);
    thread.reset(); // tells it to end, wakes it and waits for it
    // A zero wait only tests whether handled was ever set, so it confirms that no pass ran.
    EXPECT_FALSE(handled.WaitFor(std::chrono::milliseconds(0)));
    EXPECT_TRUE(old.Kept());
}

TEST(CleanupAge, WholeDaysBetweenIgnoresOrderAndRounding)
{
    EXPECT_EQ(CleanupThread::WholeDaysBetween(45002.5, 45000.5), 2);
    EXPECT_EQ(CleanupThread::WholeDaysBetween(45000.5, 45002.5), 2);
    // Two moments stored on their own can end a hair short of the whole days between them.
    EXPECT_EQ(CleanupThread::WholeDaysBetween(std::nextafter(45002.5, 0.0), 45000.5), 2);
    // 47 hours counts as one whole day; the count drops part-days instead of rounding them.
    EXPECT_EQ(CleanupThread::WholeDaysBetween(45000.0 + 47.0 / 24, 45000.0), 1);
}

} // namespace
} // namespace orva::system
