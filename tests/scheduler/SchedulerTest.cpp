// The daily schedule in simulated time: a timer that only remembers its due time, and a clock
// the test moves to that time before it "fires".
#include "platform/DateTime.h"
#include "platform/ManualClock.h"
#include "platform/LocalTime.h"
#include "scheduler/ScheduleFile.h"
#include "scheduler/Scheduler.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"

#include "support/TimeZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace orva;
using scheduler::Scheduler;

namespace {

class FakeTimer final : public scheduler::ScheduleTimer {
public:
    void SetHandlers(Handlers h) override { handlers = std::move(h); }
    void Start(double due) override
    {
        this->due = due;
        running = true;
    }
    void Stop() override { running = false; }

    Handlers handlers;
    double due = 0;
    bool running = false;
};

double At(int h, int m, int s = 0)
{
    return platform::EncodeTime(h, m, s);
}
const double kDay = platform::EncodeDate(2027, 5, 10);

// The files kept aside in folder as "scheduler.xml.bad-...".
std::vector<std::string> KeptAside(const std::string& folder)
{
    std::vector<std::string> kept;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("scheduler.xml.bad-", 0) == 0)
            kept.push_back(e.path().string());
    return kept;
}

using orva::test::InTimeZone;
using orva::test::Utc;

class SchedulerTest : public ::testing::Test {
protected:
    platform::ManualClock clock{kDay + At(12, 0)};
    FakeTimer timer;
    test::RecordingEventSink sink{clock};
    std::vector<std::string> fired; // "start 1", "stop 0", ...
    std::unique_ptr<Scheduler> scheduler;

    void SetUp() override
    {
        scheduler = std::make_unique<Scheduler>(timer, clock);
        scheduler->SetOnSchedule([this](int channel, bool start) {
            fired.push_back((start ? "start " : "stop ") + std::to_string(channel));
        });
    }
    void TearDown() override { scheduler.reset(); }

    // Moves the clock to the timer's due time and lets it fire.
    void fire()
    {
        ASSERT_TRUE(timer.running);
        clock.SetNow(timer.due);
        timer.running = false;
        timer.handlers.fired();
    }
    std::vector<std::string> take()
    {
        auto out = fired;
        fired.clear();
        return out;
    }
};

} // namespace

TEST(ScheduleWindow, InWindowIsStrictAndWrapsAcrossMidnight)
{
    struct Case {
        double start, stop, now;
        bool inside;
    } cases[] = {
        {At(8, 0), At(9, 0), At(8, 30), true},
        {At(8, 0), At(9, 0), At(8, 0), false},
        {At(8, 0), At(9, 0), At(9, 0), false},
        {At(22, 0), At(6, 0), At(23, 0), true},
        {At(22, 0), At(6, 0), At(3, 0), true},
        {At(22, 0), At(6, 0), At(12, 0), false},
        // An empty window holds no moment (it was taken for 24 hours).
        {At(10, 0), At(10, 0), At(11, 0), false},
        {At(10, 0), At(10, 0), At(10, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scheduler::InWindow(c.start, c.stop, c.now), c.inside) << c.start << " " << c.stop << " " << c.now;
}

TEST_F(SchedulerTest, BackToBackEntriesFireTheStopAndTheStartOfNineInOneCall)
{
    clock.SetNow(kDay + At(7, 0));
    scheduler->AddEntry(0, At(8, 0), At(9, 0));
    scheduler->AddEntry(0, At(9, 0), At(10, 0));
    scheduler->SetEnabled(true);
    EXPECT_DOUBLE_EQ(timer.due, kDay + At(8, 0));
    fire();
    EXPECT_EQ(take(), (std::vector<std::string>{"start 0"}));
    fire();
    EXPECT_EQ(take(), (std::vector<std::string>{"stop 0", "start 0"}));
    fire();
    EXPECT_EQ(take(), (std::vector<std::string>{"stop 0"}));
    // After the day's last event: the first one of tomorrow.
    EXPECT_DOUBLE_EQ(timer.due, kDay + 1 + At(8, 0));
}

// The second window was added first: ordered by entry, its start came before the first's stop
// and the channel stopped for good at 11:51:26.
TEST_F(SchedulerTest, AtOneInstantStopsGoBeforeStartsWhateverTheEntryOrder)
{
    clock.SetNow(kDay + At(11, 0));
    scheduler->AddEntry(0, At(11, 51, 26), At(11, 51, 42));
    scheduler->AddEntry(0, At(11, 51, 18), At(11, 51, 26));
    scheduler->SetEnabled(true);
    fire();
    EXPECT_EQ(take(), (std::vector<std::string>{"start 0"}));
    fire();
    EXPECT_EQ(take(), (std::vector<std::string>{"stop 0", "start 0"}));
    fire();
    EXPECT_EQ(take(), (std::vector<std::string>{"stop 0"}));
}

// The day's last event handled 35 s late, after midnight: tomorrow's first event is still due
// tomorrow, not a day later.
TEST_F(SchedulerTest, ALateLastEventOfTheDayKeepsTheNextDaysFirstEvent)
{
    clock.SetNow(kDay + At(7, 0));
    scheduler->AddEntry(0, At(8, 0), At(23, 59, 30));
    scheduler->SetEnabled(true);
    fire();
    ASSERT_DOUBLE_EQ(timer.due, kDay + At(23, 59, 30));
    clock.SetNow(timer.due + 35 * platform::kOneSecond);
    timer.handlers.fired();
    EXPECT_EQ(take(), (std::vector<std::string>{"start 0", "stop 0"}));
    EXPECT_NEAR(timer.due, kDay + 1 + At(8, 0), 1e-9);
}

TEST_F(SchedulerTest, OverlappingEntriesFireEveryEventInTimeOrder)
{
    clock.SetNow(kDay + At(7, 0));
    scheduler->AddEntry(0, At(8, 0), At(12, 0));
    scheduler->AddEntry(0, At(10, 0), At(14, 0));
    scheduler->SetEnabled(true);
    for (int i = 0; i < 4; ++i)
        fire();
    EXPECT_EQ(take(), (std::vector<std::string>{"start 0", "start 0", "stop 0", "stop 0"}));
}

TEST_F(SchedulerTest, AWindowAcrossMidnightSwitchedOnInsideItStartsAtOnce)
{
    for (const double when : {At(23, 0), At(3, 0)}) {
        SCOPED_TRACE(when);
        scheduler.reset();
        scheduler = std::make_unique<Scheduler>(timer, clock);
        scheduler->SetOnSchedule(
            [this](int c, bool s) { fired.push_back((s ? "start " : "stop ") + std::to_string(c)); });
        clock.SetNow(kDay + when);
        scheduler->AddEntry(2, At(22, 0), At(6, 0));
        EXPECT_TRUE(take().empty()); // off: adding starts nothing
        scheduler->SetEnabled(true);
        EXPECT_EQ(take(), (std::vector<std::string>{"start 2"}));
        fire();
        EXPECT_EQ(take(), (std::vector<std::string>{"stop 2"}));
        EXPECT_DOUBLE_EQ(platform::DecodeDateTime(clock.Now()).hour, 6);
        fire();
        EXPECT_EQ(take(), (std::vector<std::string>{"start 2"}));
        EXPECT_EQ(platform::DecodeDateTime(clock.Now()).hour, 22);
    }
}

TEST_F(SchedulerTest, SwitchedOnAtNoonItWaitsForFiveAndThenForEightTomorrow)
{
    scheduler->AddEntry(1, At(8, 0), At(17, 0));
    scheduler->SetEnabled(true);
    EXPECT_EQ(take(), (std::vector<std::string>{"start 1"})); // inside its window
    EXPECT_DOUBLE_EQ(timer.due, kDay + At(17, 0));
    fire();
    EXPECT_DOUBLE_EQ(timer.due, kDay + 1 + At(8, 0));
}

TEST_F(SchedulerTest, NoEntriesStaysOffAndDeletingTheLastSwitchesOff)
{
    scheduler->SetEnabled(true);
    EXPECT_FALSE(scheduler->Enabled());
    scheduler->AddEntry(0, At(13, 0), At(14, 0));
    EXPECT_FALSE(scheduler->Enabled());
    scheduler->SetEnabled(true);
    EXPECT_TRUE(scheduler->Enabled());
    scheduler->DeleteEntry(0);
    EXPECT_FALSE(scheduler->Enabled());
    EXPECT_FALSE(timer.running);
}

TEST_F(SchedulerTest, RemovingAChannelDropsItsEntriesAndRenumbersTheLaterOnes)
{
    scheduler->AddEntry(1, At(1, 0), At(2, 0));
    scheduler->AddEntry(2, At(3, 0), At(4, 0));
    scheduler->AddEntry(3, At(5, 0), At(6, 0));
    scheduler->RemoveChannel(2);
    ASSERT_EQ(scheduler->Count(), 2);
    EXPECT_EQ(scheduler->GetEntry(0).channel, 1);
    EXPECT_EQ(scheduler->GetEntry(1).channel, 2);
    EXPECT_DOUBLE_EQ(scheduler->GetEntry(1).start, At(5, 0));
}

TEST_F(SchedulerTest, AFailingEventIsLoggedAndTheScheduleGoesOn)
{
    clock.SetNow(kDay + At(7, 0));
    scheduler->SetOnSchedule([this](int channel, bool start) {
        if (channel == 5)
            throw std::out_of_range("no channel 5");
        fired.push_back((start ? "start " : "stop ") + std::to_string(channel));
    });
    scheduler->AddEntry(5, At(8, 0), At(9, 0));
    scheduler->AddEntry(0, At(8, 0), At(9, 0));
    scheduler->SetEnabled(true);
    fire();
    EXPECT_EQ(take(), (std::vector<std::string>{"start 0"}));
    EXPECT_TRUE(sink.HasMessage("Scheduled start of channel 5 failed: no channel 5"));
    fire();
    EXPECT_EQ(take(), (std::vector<std::string>{"stop 0"}));
    EXPECT_TRUE(timer.running);
}

TEST_F(SchedulerTest, AfterAClockJumpWindowsAreLookedAtAgain)
{
    clock.SetNow(kDay + At(7, 0));
    scheduler->AddEntry(0, At(8, 0), At(9, 0));
    scheduler->AddEntry(1, At(10, 0), At(11, 0));
    scheduler->SetEnabled(true);
    fire(); // 08:00: channel 0 starts
    EXPECT_EQ(take(), (std::vector<std::string>{"start 0"}));
    // The clock is set to 10:30: channel 0's window has ended, channel 1's has begun.
    clock.SetNow(kDay + At(10, 30));
    timer.handlers.clockChanged();
    auto now = take();
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, (std::vector<std::string>{"start 1", "stop 0"}));
    EXPECT_DOUBLE_EQ(timer.due, kDay + At(11, 0));
    // A channel the user started and that no window covers is left alone.
    clock.SetNow(kDay + At(12, 0));
    timer.handlers.clockChanged();
    EXPECT_EQ(take(), (std::vector<std::string>{"stop 1"}));
}

TEST_F(SchedulerTest, AFiringLongAfterItsTimeDoesNotReplayTheDay)
{
    clock.SetNow(kDay + At(7, 0));
    scheduler->AddEntry(0, At(8, 0), At(9, 0));
    scheduler->AddEntry(0, At(10, 0), At(11, 0));
    scheduler->SetEnabled(true);
    // The machine slept from 07:00 to 10:30 and the timer fires on waking.
    clock.SetNow(kDay + At(10, 30));
    timer.handlers.fired();
    EXPECT_EQ(take(), (std::vector<std::string>{"start 0"}));
    EXPECT_DOUBLE_EQ(timer.due, kDay + At(11, 0));
}

TEST(ScheduleFileTimes, FixedFormatOutAndHandEditedFormsIn)
{
    using scheduler::ScheduleFile::FormatTime;
    using scheduler::ScheduleFile::ParseTime;
    EXPECT_EQ(FormatTime(At(7, 5, 9)), "07:05:09");
    EXPECT_EQ(FormatTime(At(23, 59, 59)), "23:59:59");
    struct Case {
        const char* text;
        double time;
    } cases[] = {
        {"07:05:09", At(7, 5, 9)},
        {"7:05:09", At(7, 5, 9)},
        {"7:05:09 PM", At(19, 5, 9)},
        {"12:00:00 AM", At(0, 0)},
        {"12:30:00 pm", At(12, 30)},
        {" 08:00 ", At(8, 0)},
        {"24:00:00", -1},
        {"8 o'clock", -1},
        {"13:00:00 PM", -1},
        {"", -1},
        {"10:61:00", -1},
        {"10:00:00 XM", -1},
    };
    for (const Case& c : cases) {
        if (c.time < 0)
            EXPECT_LT(ParseTime(c.text), 0) << c.text;
        else
            EXPECT_NEAR(ParseTime(c.text), c.time, 1e-9) << c.text;
    }
}

TEST_F(SchedulerTest, TheFileRoundTripsAndADamagedOneIsSetAsideKeepingGoodEntries)
{
    test::TempDir dir;
    const std::string folder = dir.path() + "/";
    scheduler->AddEntry(0, At(8, 0), At(9, 30, 15));
    scheduler->AddEntry(3, At(22, 0), At(6, 0));
    scheduler->SetEnabled(true);
    scheduler->SaveToFolder(folder);

    Scheduler again(timer, clock);
    again.LoadFromFolder(folder);
    ASSERT_EQ(again.Count(), 2);
    EXPECT_TRUE(again.Enabled());
    EXPECT_EQ(again.GetEntry(1).channel, 3);
    EXPECT_NEAR(again.GetEntry(0).stop, At(9, 30, 15), 1e-9);

    // An entry with an unreadable time is left out with its line; the rest loads.
    {
        std::ofstream out(folder + "scheduler.xml", std::ios::binary);
        out << "<?xml version=\"1.0\"?>\r\n<Scheduler Version=\"3\">\r\n  <Scheduler Enabled=\"0\" Count=\"2\"/>\r\n"
               "  <Schedule0 Channel=\"1\" Start=\"soon\" Stop=\"10:00:00\"/>\r\n"
               "  <Schedule1 Channel=\"2\" Start=\"9:00:00 PM\" Stop=\"10:00:00 PM\"/>\r\n</Scheduler>\r\n";
    }
    Scheduler partial(timer, clock);
    partial.LoadFromFolder(folder);
    ASSERT_EQ(partial.Count(), 1);
    EXPECT_NEAR(partial.GetEntry(0).start, At(21, 0), 1e-9);
    EXPECT_TRUE(
        sink.HasMessage("Unreadable schedule entry Schedule0 in " + folder + "scheduler.xml, line 4: left out"));

    // Count missing: no entries. Not XML at all: set aside, not overwritten later.
    {
        std::ofstream out(folder + "scheduler.xml", std::ios::binary);
        out << "<Scheduler><Scheduler Enabled=\"-1\"/><Schedule0 Channel=\"1\" Start=\"1:00:00\" "
               "Stop=\"2:00:00\"/></Scheduler>";
    }
    Scheduler noCount(timer, clock);
    noCount.LoadFromFolder(folder);
    EXPECT_EQ(noCount.Count(), 0);
    {
        std::ofstream out(folder + "scheduler.xml", std::ios::binary);
        out << "<Scheduler><oops";
    }
    Scheduler broken(timer, clock);
    broken.LoadFromFolder(folder);
    EXPECT_EQ(broken.Count(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder + "scheduler.xml"));
    bool kept = false;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        kept = kept || e.path().filename().string().rfind("scheduler.xml.bad-", 0) == 0;
    EXPECT_TRUE(kept);
}

TEST_F(SchedulerTest, OnSummerTimeDaysEachEventIsDueOnceAtARealMoment)
{
    const InTimeZone berlin("Europe/Berlin");
    // 28 March 2027 skips 02:00-03:00: an event at 02:30 is due when the clocks jump.
    clock.SetNow(platform::EncodeDate(2027, 3, 28) + At(1, 0));
    scheduler->AddEntry(0, At(2, 30), At(4, 0));
    scheduler->SetEnabled(true);
    EXPECT_EQ(platform::LocalToUnix(timer.due), Utc(2027, 3, 28, 1, 0));
    scheduler->SetEnabled(false);
    scheduler->DeleteEntry(0);

    // 31 October 2027 repeats 02:00-03:00: 02:30 and 02:45 are due at their first
    // occurrences, and after 02:45 the next due time is tomorrow's 02:30, not the repeat.
    clock.SetNow(platform::EncodeDate(2027, 10, 31) + At(1, 0));
    scheduler->AddEntry(0, At(2, 30), At(2, 45));
    scheduler->SetEnabled(true);
    EXPECT_EQ(platform::LocalToUnix(timer.due), Utc(2027, 10, 31, 0, 30));
    fire();
    EXPECT_EQ(platform::LocalToUnix(timer.due), Utc(2027, 10, 31, 0, 45));
    fire();
    EXPECT_EQ(platform::LocalToUnix(timer.due), Utc(2027, 11, 1, 1, 30));
    EXPECT_EQ(take(), (std::vector<std::string>{"start 0", "stop 0"}));
}

// 31 October 2027 in Berlin repeats 02:00-03:00. Switched on at 02:10 in the second pass, the
// wall clock has yet to show 02:30 in this pass; a timer that took 02:30 for its first, past
// occurrence fires at once, and that firing is early: it starts nothing, and the timer waits
// for the 02:30 still to come.
TEST_F(SchedulerTest, InTheRepeatedHourNothingFiresBeforeTheWallClockShowsItsTime)
{
    InTimeZone berlin("Europe/Berlin");
    clock.SetNow(platform::EncodeDate(2027, 10, 31) + At(2, 10));
    scheduler->AddEntry(0, At(2, 30), At(2, 45));
    scheduler->SetEnabled(true);
    EXPECT_TRUE(take().empty());
    const double due = timer.due;
    // The real timer, set at 02:10 CET (01:10 UTC), waits for 02:30 CET.
    EXPECT_EQ(platform::LocalToUnix(due, Utc(2027, 10, 31, 1, 10)), Utc(2027, 10, 31, 1, 30));
    timer.running = false;
    timer.handlers.fired(); // as a timer that took the first, past 02:30 would: at once
    EXPECT_TRUE(take().empty());
    ASSERT_TRUE(timer.running);
    EXPECT_DOUBLE_EQ(timer.due, due);
    fire();
    EXPECT_EQ(take(), (std::vector<std::string>{"start 0"}));
}

// An entry that starts where it stops was taken for a 24-hour window: it started at once and
// then stopped at its time for good. Read from the file it is logged, kept and never run.
TEST_F(SchedulerTest, AnEntryThatStartsWhereItStopsIsKeptButNeverRuns)
{
    test::TempDir dir;
    const std::string folder = dir.path() + "/";
    const std::string file = "<Scheduler Version=\"3\">\n<Scheduler Enabled=\"-1\" Count=\"2\"/>\n"
                             "<Schedule0 Channel=\"0\" Start=\"10:00:00\" Stop=\"10:00:00\"/>\n"
                             "<Schedule1 Channel=\"1\" Start=\"13:00:00\" Stop=\"14:00:00\"/>\n</Scheduler>\n";
    test::WriteFile(folder + "scheduler.xml", file);
    scheduler->LoadFromFolder(folder);
    EXPECT_TRUE(take().empty()) << "12:00 is not inside an empty window";
    EXPECT_TRUE(sink.HasMessage("Schedule entry Schedule0 in " + folder +
                                "scheduler.xml, line 3 starts and stops at 10:00:00: kept, not run"));
    ASSERT_EQ(scheduler->Count(), 2);
    EXPECT_TRUE(scheduler->Enabled());
    for (int i = 0; i < 3; ++i)
        fire();
    EXPECT_EQ(take(), (std::vector<std::string>{"start 1", "stop 1", "start 1"}));
    scheduler->SaveToFolder(folder);
    const auto saved = scheduler::ScheduleFile::Load(folder + "scheduler.xml");
    ASSERT_EQ(saved.entries.size(), 2u);
    EXPECT_DOUBLE_EQ(saved.entries[0].start, saved.entries[0].stop);
    EXPECT_TRUE(KeptAside(folder).empty());
}

// Every entry that is left out is logged, and a file that was not read whole is kept aside
// before it is written again: nothing a person wrote disappears without a trace.
TEST_F(SchedulerTest, AFileNotReadWholeIsLoggedEntryByEntryAndKeptAsideBeforeItIsRewritten)
{
    const std::string good0 = "<Schedule0 Channel=\"1\" Start=\"06:00:00\" Stop=\"07:00:00\"/>\n";
    const std::string good1 = "<Schedule1 Channel=\"2\" Start=\"08:00:00\" Stop=\"09:00:00\"/>\n";
    struct Case {
        const char* what;
        std::string count;
        std::string entries;
        int kept;
        std::vector<std::string> logged; // after "... in <path>, "
    } cases[] = {
        {"read whole", "Count=\"2\"", good0 + good1, 2, {}},
        {"five entries that cannot be used",
         "Count=\"6\"",
         good0 + "<Schedule1 Channel=\"-5\" Start=\"06:00:00\" Stop=\"07:00:00\"/>\n"
                 "<Schedule2 Channel=\"1\" Start=\"25:00:00\" Stop=\"07:00:00\"/>\n"
                 "<Schedule3 Channel=\"1\" Start=\"06:00:00\"/>\n"
                 "<Schedule4 Channel=\"1\" Start=\"10:00:00\" Stop=\"11:00:00\"/>\n"
                 "<Schedule5 Channel=\"1\" Start=\"12:00:00\" Stop=\"13:00:00\"/>\n"
                 "<schedule5 Channel=\"2\" Start=\"12:00:00\" Stop=\"13:00:00\"/>\n"
                 "<Schedule07 Channel=\"3\" Start=\"12:00:00\" Stop=\"13:00:00\"/>\n",
         3,
         {"Unreadable schedule entry Schedule1 in %, line 4: left out",
          "Unreadable schedule entry Schedule2 in %, line 5: left out",
          "Unreadable schedule entry Schedule3 in %, line 6: left out",
          "Duplicate schedule entry schedule5 in %, line 9: left out",
          "Misnumbered schedule entry Schedule07 in %, line 10: left out"}},
        {"a Count beyond 32 bits",
         "Count=\"3000000000\"",
         good0 + good1,
         2,
         {"The schedule file % gives a Count of 3000000000 but holds 2 entries"}},
        {"no Count",
         "",
         good0 + good1,
         0,
         {"Schedule entry Schedule0 in %, line 3 left out: the file has no readable Count",
          "Schedule entry Schedule1 in %, line 4 left out: the file has no readable Count"}},
        {"a Count that is no number",
         "Count=\"two\"",
         good0,
         0,
         {"Schedule entry Schedule0 in %, line 3 left out: the file has no readable Count"}},
        {"an entry beyond the Count",
         "Count=\"1\"",
         good0 + good1,
         1,
         {"Schedule entry Schedule1 in %, line 4 is beyond the Count of 1: left out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string folder = dir.path() + "/", path = folder + "scheduler.xml";
        const std::string file =
            "<Scheduler Version=\"3\">\n<Scheduler Enabled=\"0\" " + c.count + "/>\n" + c.entries + "</Scheduler>\n";
        test::WriteFile(path, file);
        sink.Clear();
        Scheduler loaded(timer, clock);
        loaded.LoadFromFolder(folder);
        EXPECT_EQ(loaded.Count(), c.kept);
        for (std::string line : c.logged) {
            line.replace(line.find('%'), 1, path);
            EXPECT_TRUE(sink.HasMessage(line)) << line;
        }
        loaded.SaveToFolder(folder);
        const std::vector<std::string> kept = KeptAside(folder);
        if (c.logged.empty()) {
            EXPECT_TRUE(kept.empty());
            continue;
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(test::ReadFile(kept[0]), file);
        EXPECT_TRUE(sink.HasMessage("The schedule file " + path + " was not read whole; kept as " + kept[0] +
                                    " before it is written again."));
        loaded.SaveToFolder(folder);
        EXPECT_EQ(KeptAside(folder).size(), 1u) << "kept once, not at every save";
    }
}

// Monday to Friday, 08:00-17:00: on Friday at noon it records; after Friday's stop the next
// event is Monday's start, over the weekend.
TEST_F(SchedulerTest, WeekdaysOnlyItWaitsOverTheWeekend)
{
    const double friday = kDay + 4; // 10 May 2027 is a Monday
    clock.SetNow(friday + At(12, 0));
    scheduler->AddEntry(0, At(8, 0), At(17, 0), 0x1F);
    scheduler->SetEnabled(true);
    EXPECT_EQ(take(), (std::vector<std::string>{"start 0"}));
    EXPECT_DOUBLE_EQ(timer.due, friday + At(17, 0));
    fire();
    EXPECT_EQ(take(), (std::vector<std::string>{"stop 0"}));
    EXPECT_DOUBLE_EQ(timer.due, friday + 3 + At(8, 0));
}

// A window across midnight belongs to the day it starts on: a Friday-only 22:00-06:00 runs from
// Friday night to Saturday morning, and Friday morning is not inside it.
TEST_F(SchedulerTest, AWindowAcrossMidnightBelongsToTheDayItStartsOn)
{
    const double friday = kDay + 4, saturday = kDay + 5;
    struct Case {
        double when;
        bool inside;
    } cases[] = {{friday + At(3, 0), false},
                 {friday + At(23, 0), true},
                 {saturday + At(3, 0), true},
                 {saturday + At(23, 0), false}};
    const scheduler::ScheduleEntry fridayNight{0, At(22, 0), At(6, 0), 0x10};
    for (const Case& c : cases)
        EXPECT_EQ(Scheduler::Covers(fridayNight, c.when), c.inside) << platform::DayOfWeek(c.when);

    clock.SetNow(saturday + At(3, 0));
    scheduler->AddEntry(0, At(22, 0), At(6, 0), 0x10);
    scheduler->SetEnabled(true);
    EXPECT_EQ(take(), (std::vector<std::string>{"start 0"}));
    fire();
    EXPECT_EQ(take(), (std::vector<std::string>{"stop 0"}));
    EXPECT_DOUBLE_EQ(clock.Now(), saturday + At(6, 0));
    EXPECT_DOUBLE_EQ(timer.due, friday + 7 + At(22, 0));
    fire();
    EXPECT_EQ(take(), (std::vector<std::string>{"start 0"}));
    EXPECT_DOUBLE_EQ(timer.due, saturday + 7 + At(6, 0));
}
