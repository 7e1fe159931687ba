/*
 * Fixture for whole-recorder tests in simulated time. SetUp points ORVA_BASE_DIR at a temporary
 * folder and leaves the settings at their defaults with no channel; entry and addChannel then
 * append channels. start writes the settings and builds the recording system on the manual clock,
 * and runSeconds and runOneFragment advance that clock. TearDown closes the recorder before the
 * virtual sound layer stops following the clock.
 */
#include "SimulatedRecorderTest.h"

#include "engine/DeviceCapture.h"

#include "config/SettingsFile.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace orva::test {

namespace fs = std::filesystem;

std::vector<fs::path> FilesIn(const std::string& folder, const std::string& extension)
{
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code form turns a missing or unreadable folder into an empty list instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == extension)
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

void SimulatedRecorderTest::SetUp()
{
    ::setenv("ORVA_BASE_DIR", dir.path().c_str(), 1);
    base = dir.path() + "/Quennick/ORVA/2.0/";
    output = dir.path() + "/rec";
    fs::create_directories(base);
    fs::create_directories(output);
    settings->BaseFolder = base;
    // OutputPath and Number are set after SetDefaults so that the defaults cannot replace them.
    config::SetDefaults(*settings);
    settings->OutputPath = output;
    settings->Number = 0;
}

void SimulatedRecorderTest::TearDown()
{
    // The recorder is closed and destroyed while the sound layer still follows the clock; only
    // then is the clock released.
    if (recorder)
        recorder->Close();
    recorder.reset();
    sound.StopFollowingClock();
    ::unsetenv("ORVA_BASE_DIR");
}

config::ChannelEntry SimulatedRecorderTest::entry(const std::string& name, int mode, int card, int side) const
{
    config::ChannelEntry e;
    e.Name = name;
    e.Mode = mode;
    e.Card = card;
    e.Ch = side;
    e.Folder = output;
    e.DelIfSmaller = 0;
    return e;
}

void SimulatedRecorderTest::addChannel(const config::ChannelEntry& e)
{
    // Number is the next free slot, so each call appends after the channels already added.
    settings->Channels[settings->Number] = e;
    settings->Number = settings->Number + 1;
}

void SimulatedRecorderTest::start()
{
    config::WriteSettingsFile(*settings);
    recorder = std::make_unique<system::RecordingSystem>(clock, &sound);
    recorder->Startup();
    // The devices follow the clock only once Startup has run.
    sound.FollowClock(clock);
}

void SimulatedRecorderTest::runSeconds(int seconds)
{
    // Each second is eight steps of 125 ms, so runSeconds(3) advances the clock 24 times, 3000 ms
    // in all.
    for (int i = 0; i < seconds * 8; ++i)
        clock.AdvanceMs(125);
}

void SimulatedRecorderTest::runOneFragment()
{
    clock.AdvanceMs(engine::DeviceCapture::kUnwatchedFragmentMs);
}

} // namespace orva::test
