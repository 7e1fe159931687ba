// Operators find the recorder's threads by name in `top -H`: the capture thread of device N is
// "orva-cap<N>", the file writer "orva-writer".
#include "CaptureTestKit.h"
#include "engine/RecordingWriter.h"
#include "engine/DeviceCapture.h"

#include <dirent.h>

#include <fstream>

namespace orva::engine {
namespace {

// Lists the names of this process's threads: each entry in /proc/self/task except "." and ".." is
// a thread, and its comm file holds the name on one line. Returns an empty list if the directory
// cannot be opened.
std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::string name;
            std::getline(std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm"), name);
            names.push_back(name);
        }
        ::closedir(d);
    }
    return names;
}

bool Running(const std::string& name)
{
    const auto names = ThreadNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

using ThreadNames_ = test::CaptureFixture;

TEST_F(ThreadNames_, CaptureAndWriterThreadsCarryTheirNamesWhileTheyRun)
{
    sound.AddCaptureDevice("In");
    // The index set below becomes part of the capture thread's name, so "orva-cap3" is expected.
    DeviceCapture device(sound, clock, "", -1, 8000, 2, 16);
    device.SetIndex(3);
    RecordingWriter writer;
    device.Start();
    writer.Start();
    // The threads start asynchronously, so the check polls instead of looking once.
    EXPECT_TRUE(test::WaitFor([] { return Running("orva-cap3") && Running("orva-writer"); }));
    device.Stop();
    writer.Stop();
    // There is no wait here, so each Stop must have ended its thread before it returns.
    EXPECT_FALSE(Running("orva-cap3"));
    EXPECT_FALSE(Running("orva-writer"));
}

} // namespace
} // namespace orva::engine
