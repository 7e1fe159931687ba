/*
 * Tests that KeepBadFile renames a damaged file beside itself to its name plus .bad- and the date,
 * adding -2, -3 and so on when a copy of that date already exists, and that it throws a
 * system_error when the rename fails. The date comes from the clock of the RecordingEventSink that
 * the fixture creates, so the ManualClock fixes it.
 */
#include "common/KeepBadFile.h"

#include "platform/DateTime.h"
#include "platform/ManualClock.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cerrno>
#include <system_error>
#include <vector>

using namespace orva;

namespace {

class KeepBadFileTest : public testing::Test {
protected:
    // Late in the day, so that a date taken from the wrong time zone or the tick shows.
    platform::ManualClock clock{platform::EncodeDateTime({2024, 3, 7, 23, 59, 0, 0})};
    // The kept file takes its date from the clock of the sink in force.
    test::RecordingEventSink ui{clock};
    test::TempDir dir;
};

TEST_F(KeepBadFileTest, TheFileGetsTodaysDateAndTheFirstFreeNumber)
{
    struct Case {
        const char* what;
        std::vector<const char*> keptBefore; // copies kept earlier, beside the bad file
        const char* expected;
    };
    // Numbering starts at -2 after the plain dated name, and a copy from another date does not
    // take a number.
    const Case cases[] = {
        {"none kept before", {}, "scheduler.xml.bad-2024-03-07"},
        {"one kept the same day", {"scheduler.xml.bad-2024-03-07"}, "scheduler.xml.bad-2024-03-07-2"},
        {"two kept the same day",
         {"scheduler.xml.bad-2024-03-07", "scheduler.xml.bad-2024-03-07-2"},
         "scheduler.xml.bad-2024-03-07-3"},
        {"one kept another day", {"scheduler.xml.bad-2024-03-06"}, "scheduler.xml.bad-2024-03-07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir box;
        for (const char* old : c.keptBefore)
            test::WriteFile(box.file(old), std::string("older ") + old);
        test::WriteFile(box.file("scheduler.xml"), "damaged");

        // The call returns the new path; the contents move with the file and the original name is
        // gone.
        EXPECT_EQ(common::KeepBadFile(box.file("scheduler.xml")), box.file(c.expected));
        EXPECT_EQ(test::ReadFile(box.file(c.expected)), "damaged");
        EXPECT_FALSE(std::filesystem::exists(box.file("scheduler.xml")));
        // Copies kept earlier must keep their own contents.
        for (const char* old : c.keptBefore)
            EXPECT_EQ(test::ReadFile(box.file(old)), std::string("older ") + old) << "overwritten: " << old;
    }
}

TEST_F(KeepBadFileTest, AFileThatCannotBeRenamedIsAnErrorNamingBothPaths)
{
    // The file is never created, so the rename fails with ENOENT.
    const std::string missing = dir.file("config.xml");
    try {
        common::KeepBadFile(missing);
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        // The message names both the source and the target, the target carrying the clock's date.
        EXPECT_NE(std::string(e.what()).find("Cannot rename " + missing + " to " + missing + ".bad-2024-03-07"),
                  std::string::npos)
            << e.what();
    }
}

} // namespace
