#include "scheduler/ScheduleFile.h"

#include "support/RecordingEventSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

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

} // namespace
} // namespace orva::scheduler
