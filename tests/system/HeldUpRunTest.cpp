// The real program held up while it records (stopped by a signal, as swapping, a debugger or a
// busy machine can do): the audio the sound server kept comes late and must land where it was
// captured, the file must hold as much audio as its sidecar says, and the log must say what
// happened to the time the program was held up.
#include "RunSidecars.h"
#include "engine/FileAccessMutex.h"
#include "engine/Sidecar.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/SystemClock.h"
#include "scheduler/ScheduleFile.h"
#include "support/OrvaRun.h"
#include "support/PulseServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <signal.h>

using namespace std::chrono_literals;
using namespace orva;
using orva::test::OrvaRun;

namespace {

constexpr int kRate = 44100;

// The recording's samples, as sox decodes them, mono 16-bit at the device's rate.
std::vector<std::int16_t> SamplesOf(const std::string& file)
{
    std::vector<std::int16_t> samples;
    FILE* pipe = popen(("sox '" + file + "' -t raw -e signed -b 16 -c 1 -r 44100 - 2>/dev/null").c_str(), "r");
    if (!pipe)
        return samples;
    std::int16_t buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, sizeof buffer[0], 4096, pipe)) > 0)
        samples.insert(samples.end(), buffer, buffer + n);
    pclose(pipe);
    return samples;
}

std::size_t FirstLoud(const std::vector<std::int16_t>& samples)
{
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 8000)
            return i;
    return samples.size();
}

} // namespace

TEST(HeldUpRun, ABeepPlayedWhileTheProgramIsStoppedLandsWhereItWasCaptured)
{
    test::PulseServer server(1);
    test::TempDir dir;
    test::MakeToneWav(dir.file("beep.wav"), kRate, 0.5, 1000, 0.5, 0);
    OrvaRun orva(server.Address());
    auto& settings = orva.Settings();
    settings.Number = 1;
    settings.Autostart = true;
    settings.Channels[0].Card = 0;
    settings.Channels[0].Ch = 0;
    settings.Channels[0].Mode = 1;
    settings.Channels[0].DelIfSmaller = 0;
    orva.WriteSettings();
    ASSERT_TRUE(orva.Start()) << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("Record started: Channel0", 1, 10s)) << orva.Stdout();
    std::this_thread::sleep_for(2s);

    orva.Signal(SIGSTOP);
    std::this_thread::sleep_for(2s);
    const double beepPlayed = platform::SystemClock().Now();
    server.Play(0, dir.file("beep.wav"), false);
    std::this_thread::sleep_for(4s);
    orva.Signal(SIGCONT);
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    const std::string out = orva.Stdout();
    // A loaded machine may hold the program up briefly on its own too; each hold-up has its line.
    EXPECT_GE(OrvaRun::Count(out, "Capture from 'mic0' was held up for "), 1) << out;

    engine::FileAccessMutex::Shared().SetFolder(orva.DataFolder());
    const auto recordings = test::SidecarsIn(orva.DataFolder(), "Channel0");
    ASSERT_EQ(recordings.size(), 1u) << out;
    const engine::SidecarRecord& r = recordings[0];
    const std::vector<std::int16_t> samples = SamplesOf(r.audioPath);
    const double held = static_cast<double>(samples.size()) / kRate;
    const double said = platform::MsBetween(r.startTime, r.endTime) / 1000.0;
    EXPECT_NEAR(held, said, 0.15) << "the file holds as much audio as its sidecar says\n" << out;
    EXPECT_GT(said, 10.0) << out;

    const std::size_t beep = FirstLoud(samples);
    ASSERT_LT(beep, samples.size()) << "the beep played while the program was stopped is in the file\n" << out;
    const double beepAt = r.startTime + static_cast<double>(beep) / kRate / platform::kSecondsPerDay;
    EXPECT_NEAR(platform::MsBetween(beepPlayed, beepAt) / 1000.0, 0.0, 0.5) << "the beep sits where it was captured\n"
                                                                            << out;
}

// Held up, every device the program captures has a break; only those whose audio a channel
// records are news. Under load the log used to fill with breaks of devices nobody recorded.
// Channel0 records mic0 (by the schedule); Channel1 on mic1 stays off, its device capturing for
// its level meter; the monitors have no channel and are not captured at all.
TEST(HeldUpRun, OnlyTheBreaksOfADeviceThatIsRecordedAreLogged)
{
    test::PulseServer server(2);
    OrvaRun orva(server.Address());
    auto& settings = orva.Settings();
    settings.Number = 2;
    settings.Autostart = false;
    for (int i = 0; i < 2; ++i) {
        settings.Channels[i].Name = "Channel" + std::to_string(i);
        settings.Channels[i].Card = i;
        settings.Channels[i].Ch = 0;
        settings.Channels[i].Mode = 1;
        settings.Channels[i].DelIfSmaller = 0;
    }
    orva.WriteSettings();
    const double now = platform::SystemClock().Now();
    const auto today = static_cast<scheduler::Weekdays>(1u << ((platform::DayOfWeek(now) + 5) % 7));
    scheduler::ScheduleFile::Save(
        orva.Base() + "scheduler.xml",
        {true, {{0, now - 60 * platform::kOneSecond, now + 3600 * platform::kOneSecond, today}}});
    ASSERT_TRUE(orva.StartDaemon({})) << orva.Stdout() << orva.Stderr();
    ASSERT_TRUE(orva.WaitFor("Record started: Channel0", 1, 10s)) << orva.Stdout();
    std::this_thread::sleep_for(2s);

    orva.Signal(SIGSTOP);
    std::this_thread::sleep_for(4s);
    orva.Signal(SIGCONT);
    ASSERT_TRUE(orva.WaitFor("Capture from 'mic0' ", 1, 10s)) << orva.Stdout();
    ASSERT_EQ(orva.Stop(), 0) << orva.Stderr();
    const std::string out = orva.Stdout();
    EXPECT_EQ(OrvaRun::Count(out, "Record started: Channel1"), 0) << out;
    EXPECT_EQ(OrvaRun::Count(out, "Capture from 'mic1'"), 0) << out;
    EXPECT_EQ(OrvaRun::Count(out, "Capture from 'out.monitor'"), 0) << out;
    EXPECT_EQ(OrvaRun::Count(out, "Capture from 'dev"), 0) << out;
}
