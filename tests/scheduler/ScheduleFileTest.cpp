#include "scheduler/ScheduleFile.h"

#include "support/RecordingEventSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace orva::scheduler {
namespace {

// A damaged Count that promises two billion entries must not hold the startup: only the
// elements that are there are read (this hung for hours before).
TEST(ScheduleFileLoad, ACountBeyondTheElementsThereReadsWhatIsThere)
{
    test::RecordingEventSink ui;
    test::TempDir dir;
    const std::string path = dir.path() + "/scheduler.xml";
    std::ofstream(path) << "<Scheduler Version=\"3\"><Scheduler Enabled=\"-1\" Count=\"2000000000\"/>"
                           "<schedule1 Channel=\"2\" Start=\"07:00:00\" Stop=\"08:00:00\"/>"
                           "<Schedule01 Channel=\"3\" Start=\"07:00:00\" Stop=\"08:00:00\"/>"
                           "<Schedule0 Channel=\"1\" Start=\"06:00:00\" Stop=\"07:00:00\"/></Scheduler>";
    const ScheduleFile::Contents contents = ScheduleFile::Load(path);
    EXPECT_TRUE(contents.enabled);
    ASSERT_EQ(contents.entries.size(), 2u);
    EXPECT_EQ(contents.entries[0].channel, 1);
    EXPECT_EQ(contents.entries[1].channel, 2) << "names are found without regard to letter case";
}

// A file from before weekdays existed reads as every day and is written back byte for byte;
// chosen days are kept in Days, Monday first.
TEST(ScheduleFileDays, OlderFilesReadAsEveryDayAndStayTheSameChosenDaysRoundTrip)
{
    test::RecordingEventSink ui;
    test::TempDir dir;
    const std::string path = dir.path() + "/scheduler.xml";
    const std::string older = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"no\"?>\r\n"
                              "<Scheduler Version=\"3\">\r\n"
                              "  <Scheduler Enabled=\"-1\" Count=\"2\"/>\r\n"
                              "  <Schedule0 Channel=\"0\" Start=\"06:00:00\" Stop=\"12:00:00\"/>\r\n"
                              "  <Schedule1 Channel=\"1\" Start=\"21:36:00\" Stop=\"02:24:00\"/>\r\n"
                              "</Scheduler>\r\n";
    std::ofstream(path, std::ios::binary) << older;
    ScheduleFile::Contents contents = ScheduleFile::Load(path);
    ASSERT_EQ(contents.entries.size(), 2u);
    EXPECT_EQ(contents.entries[0].days, kEveryDay);
    EXPECT_TRUE(contents.whole);
    ScheduleFile::Save(path, contents);
    EXPECT_EQ(orva::test::ReadFile(path), older);

    contents.entries[0].days = 0x1F; // Monday to Friday
    contents.entries[1].days = 0x50; // Friday and Sunday
    ScheduleFile::Save(path, contents);
    const std::string written = orva::test::ReadFile(path);
    EXPECT_NE(written.find("<Schedule0 Channel=\"0\" Start=\"06:00:00\" Stop=\"12:00:00\" Days=\"1111100\"/>"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("Days=\"0000101\""), std::string::npos) << written;
    const ScheduleFile::Contents again = ScheduleFile::Load(path);
    ASSERT_EQ(again.entries.size(), 2u);
    EXPECT_EQ(again.entries[0].days, 0x1F);
    EXPECT_EQ(again.entries[1].days, 0x50);

    // Days that are not seven digits 0 or 1 make the entry unreadable.
    for (const char* days : {"11111", "1111100x", "2111100", ""}) {
        std::ofstream(path, std::ios::binary)
            << "<Scheduler><Scheduler Enabled=\"0\" Count=\"1\"/><Schedule0 Channel=\"0\" Start=\"06:00:00\" "
               "Stop=\"07:00:00\" Days=\""
            << days << "\"/></Scheduler>";
        const ScheduleFile::Contents bad = ScheduleFile::Load(path);
        EXPECT_TRUE(bad.entries.empty()) << days;
        EXPECT_FALSE(bad.whole) << days;
        EXPECT_TRUE(ui.HasMessage("Unreadable schedule entry Schedule0 in " + path + ", line 1: left out")) << days;
    }
}

} // namespace
} // namespace orva::scheduler
