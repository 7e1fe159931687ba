// The real program against a private PulseAudio server with capture sources: the devices are
// enumerated and opened at startup and stopped and freed at the close.
#include "platform/SystemClock.h"
#include "shell/EventLog.h"
#include "support/ChildProcess.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>

using namespace std::chrono_literals;
using orva::test::ChildProcess;
using orva::test::ReadFile;
using orva::test::TempDir;

TEST(ProgramWithSound, OpensTheServersSourcesAndClosesInOrder)
{
    orva::test::PulseServer server(2);
    TempDir dir;
    ::mkdir((dir.path() + "/run").c_str(), 0700);
    const std::string binary = orva::test::ProgramPath();
    ChildProcess p({binary, "--headless"},
                   {{"ORVA_BASE_DIR", dir.path() + "/data"},
                    {"XDG_RUNTIME_DIR", dir.path() + "/run"},
                    {"XDG_CONFIG_HOME", dir.path() + "/config"},
                    {"PULSE_SERVER", server.Address()},
                    {"LC_ALL", "C"}},
                   dir.path());
    ASSERT_TRUE(ChildProcess::WaitUntil([&] { return p.Stdout().find("ORVA System Activated.") != std::string::npos; },
                                        20s))
        << p.Stdout() << p.Stderr();
    p.Signal(SIGTERM);
    ASSERT_EQ(p.Wait(20s), 0) << p.Stderr();

    const std::string out = p.Stdout();
    EXPECT_EQ(out.find("Check the audio devices"), std::string::npos) << out;
    EXPECT_EQ(out.find("DirectSound call failed"), std::string::npos) << out;
    size_t last = 0;
    for (const char* line : {"ORVA System Initialization...", "Audio Devices Enumeration...", "Starting Sound Cards...",
                             "Starting Channels...", "ORVA System Activated.", "ORVA Closed."}) {
        const size_t at = out.find(line, last);
        ASSERT_NE(at, std::string::npos) << line << " missing or out of order in:\n" << out;
        last = at;
    }
    const orva::platform::SystemClock clock;
    const std::string daily =
        ReadFile(dir.path() + "/data/Quennick/ORVA/2.0/Logs/" + orva::shell::LogDateText(clock.Now()) + ".log");
    EXPECT_NE(daily.find("ORVA System Activated.\r\n"), std::string::npos);
}
