// The wall clock set back or forward while a channel records (an administrator's date command,
// a time server's correction after a long time offline). Splits follow the monotonic tick and
// keep their length; every file is named by the clock of its own start; a name that comes again
// gets a number instead of replacing the earlier file; and every sidecar's length is the length
// of its audio, also for the file the step fell into.
#include "RecordingRig.h"

#include "config/NamingRule.h"

#include <set>

namespace orva::engine {
namespace {

using common::ChannelSide;
using common::RecordMode;
using test::kRigRate;

constexpr double kSecond = 1.0 / 86400.0;

struct StepCase {
    const char* name;
    double stepSeconds;
    const char* mask;
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClockStep : public test::RecordingRig, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ClockStep, SplitsNamesAndSidecarTimesStaySaneAndNoFileIsReplaced)
{
    const StepCase& c = GetParam();
    fileSettings.mask = c.mask;
    fileSettings.splitInterval = 0; // one minute
    PublishFileSettings();
    DeviceCapture& device = AddDevice();
    Channel& ch = AddChannel(device, ChannelSide::Left, RecordMode::Manual, "Desk");
    StartDevices();
    ch.Start();
    Run(50);
    clock.SetNow(clock.Now() + c.stepSeconds * kSecond);
    Run(80);
    ch.Stop();

    const auto paths = queue.Paths();
    const auto records = RecordsOf("Desk");
    ASSERT_EQ(records.size(), 3u) << "splits every minute of recorded audio, whatever the clock did";
    std::set<std::string> audio(paths.begin(), paths.end());
    for (const auto& r : records)
        audio.insert(r.audioPath);
    EXPECT_EQ(audio.size(), 2 * records.size()) << "a name that came again replaced a recording";

    std::int64_t frames = 0;
    std::int16_t last = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SidecarRecord& r = records[i];
        SCOPED_TRACE(r.audioPath);
        const std::vector<std::int16_t> samples = Samples(r.audioPath);
        ASSERT_FALSE(samples.empty());
        if (i > 0) {
            EXPECT_EQ(samples.front(), static_cast<std::int16_t>(last + 1)) << "audio lost or overwritten at a split";
        }
        last = samples.back();
        const double seconds = static_cast<double>(samples.size()) / kRigRate;
        if (i + 1 < records.size()) {
            EXPECT_NEAR(seconds, 60.0, 0.2);
        }
        EXPECT_NEAR((r.endTime - r.startTime) * 86400.0, seconds, 2e-3) << "the sidecar's length is its audio's";
        // The first file began before the step, the others after it.
        const double expectedStart =
            start + frames / static_cast<double>(kRigRate) * kSecond + (i == 0 ? 0.0 : c.stepSeconds * kSecond);
        EXPECT_NEAR((r.startTime - expectedStart) * 86400.0, 0.0, 0.2);
        const std::string named = config::ExpandNamingRuleAt("Desk", c.mask, r.startTime);
        EXPECT_EQ(std::filesystem::path(r.audioPath).filename().string().rfind(named, 0), 0u)
            << "named by the clock of its own start: " << named;
        frames += static_cast<std::int64_t>(samples.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, ClockStep,
                         ::testing::Values(StepCase{"BackAnHour", -3600.0, config::kDefaultMask},
                                           StepCase{"ForwardADay", 86400.0, config::kDefaultMask},
                                           // Names by the day only: after the step back they all come again.
                                           StepCase{"BackAnHourWithRepeatingNames", -3600.0, "%yy%-%mn%-%dd%-%name%"},
                                           StepCase{"ForwardADayWithDayNames", 86400.0, "%yy%-%mn%-%dd%-%name%"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orva::engine
