// The schedule in the real program, headless, against a private PulseAudio server: an entry
// whose window contains the start of the program starts its channel at once, and its stop a
// few seconds later ends the recording, which is closed and handed to the queue.
#include "config/Config.h"
#include "engine/Sidecar.h"
#include "platform/DateTime.h"
#include "platform/SystemClock.h"
#include "scheduler/ScheduleFile.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"
#include "engine/FileAccessMutex.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace orva;

TEST(ScheduleRun, AWindowAroundTheStartRecordsUntilItsStop)
{
    test::PulseServer server(1);
    test::OrvaRun orva(server.Address());
    orva.Settings().Number = 1;
    orva.Settings().Channels[0].Name = "Night";
    orva.Settings().Channels[0].Mode = 1;
    orva.Settings().Autostart = false;
    orva.WriteSettings();

    const double now = platform::SystemClock().Now();
    const double second = platform::kOneSecond;
    scheduler::ScheduleFile::Save(orva.Base() + "scheduler.xml", {true, {{0, now - 60 * second, now + 6 * second}}});

    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("Record started: Night", 1, std::chrono::seconds(10))) << orva.Stdout();
    EXPECT_EQ(test::OrvaRun::Count(orva.Stdout(), "Scheduler turned ON."), 1) << orva.Stdout();
    ASSERT_TRUE(orva.WaitFor("Record complete: Night", 1, std::chrono::seconds(20))) << orva.Stdout();

    std::vector<fs::path> sidecars;
    for (const auto& e : fs::directory_iterator(orva.DataFolder()))
        if (e.path().extension() == ".orva")
            sidecars.push_back(e.path());
    ASSERT_EQ(sidecars.size(), 1u);
    orva::engine::FileAccessMutex::Shared().SetFolder(orva.DataFolder());
    const engine::SidecarRecord r = engine::ReadSidecar(sidecars[0].string());
    EXPECT_GE(r.status, 2); // closed, and queued or already compressed
    const double seconds = (r.endTime - r.startTime) * platform::kSecondsPerDay;
    EXPECT_GT(seconds, 3.0);
    EXPECT_LT(seconds, 12.0);
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    // The close saved the schedule as it was: still on, with its entry.
    const auto saved = scheduler::ScheduleFile::Load(orva.Base() + "scheduler.xml");
    EXPECT_TRUE(saved.enabled);
    EXPECT_EQ(saved.entries.size(), 1u);
}

// The service honours an entry's weekdays: of two windows around the start, the one for today
// records and the one for every other day does not.
TEST(ScheduleRun, TheServiceRecordsOnlyOnAnEntrysDays)
{
    test::PulseServer server(1);
    test::OrvaRun orva(server.Address());
    config::SettingsRecord& s = orva.Settings();
    s.Number = 2;
    s.Channels[0].Name = "Today";
    s.Channels[0].Mode = 1;
    s.Channels[1].Name = "Elsewhen";
    s.Channels[1].Ch = 1;
    s.Channels[1].Mode = 1;
    s.Autostart = false;
    orva.WriteSettings();

    const double now = platform::SystemClock().Now();
    const double second = platform::kOneSecond;
    const auto today = static_cast<scheduler::Weekdays>(1u << ((platform::DayOfWeek(now) + 5) % 7));
    const auto otherDays = static_cast<scheduler::Weekdays>(scheduler::kEveryDay & ~today);
    scheduler::ScheduleFile::Save(
        orva.Base() + "scheduler.xml",
        {true, {{1, now - 60 * second, now + 6 * second, otherDays}, {0, now - 60 * second, now + 6 * second, today}}});

    ASSERT_TRUE(orva.StartDaemon({})) << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("Record complete: Today", 1, std::chrono::seconds(20))) << orva.Stdout();
    // Both windows were looked at when the scheduler came on, long before Today's stop.
    EXPECT_EQ(test::OrvaRun::Count(orva.Stdout(), "Record started: Elsewhen"), 0) << orva.Stdout();
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    const auto saved = scheduler::ScheduleFile::Load(orva.Base() + "scheduler.xml");
    ASSERT_EQ(saved.entries.size(), 2u);
    EXPECT_EQ(saved.entries[0].days, otherDays);
    EXPECT_EQ(saved.entries[1].days, today);
}
