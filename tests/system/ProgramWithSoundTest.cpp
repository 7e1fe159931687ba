// The real program against a private PulseAudio server with capture sources: the devices are
// enumerated and opened at startup and stopped and freed at the close.
#include "platform/SystemClock.h"
#include "common/EventLog.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"

#include <gtest/gtest.h>

// Two capture sources on the server give the program devices to open, so startup must take the
// full path rather than the no-devices one.
TEST(ProgramWithSound, OpensTheServersSourcesAndClosesInOrder)
{
    orva::test::PulseServer server(2);
    orva::test::OrvaRun orva(server.Address());
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();

    const std::string out = orva.Stdout();
    // Neither the no-devices advice nor any sound-device error may appear.
    EXPECT_EQ(out.find("Check the audio devices"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sound device"), std::string::npos) << out;
    // Each search starts at the previous match, so the lines must come in this order.
    size_t last = 0;
    for (const char* line : {"ORVA System Initialization...", "Audio Devices Enumeration...", "Starting Sound Cards...",
                             "Starting Channels...", "ORVA System Activated.", "ORVA Closed."}) {
        const size_t at = out.find(line, last);
        ASSERT_NE(at, std::string::npos) << line << " missing or out of order in:\n" << out;
        // A second match after the first means the line was logged twice.
        EXPECT_EQ(out.find(line, at + 1), std::string::npos) << line << " logged twice in:\n" << out;
        last = at;
    }
    const orva::platform::SystemClock clock;
    const std::string daily =
        orva::test::ReadFile(orva.Base() + "Logs/" + orva::common::LogDateText(clock.Now()) + ".log");
    EXPECT_NE(daily.find("ORVA System Activated.\r\n"), std::string::npos);
    // The daily log must end with the closing line and its CR LF, so nothing was written after it.
    EXPECT_EQ(daily.substr(daily.size() - std::string("ORVA Closed.\r\n").size()), "ORVA Closed.\r\n");
}
