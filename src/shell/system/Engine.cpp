#include "shell/system/Engine.h"

#include "config/Config.h"
#include "config/SettingsFile.h"
#include "platform/sound/SoundServices.h"
#include "shell/EventLog.h"
#include "shell/UiBridge.h"

#include <stdexcept>

namespace orva::shell {

namespace {
constexpr const char* kNoDevicesCaption = "Could not locate active audio devices.";
constexpr const char* kNoDevicesText =
    "ORVA could not locate any active audio devices. Please enable audio inputs via Control Panel "
    "or check the connections.\r\nSome sound cards will be inactive until you not connect the "
    "Microphone or Line-In cables.";
} // namespace

Engine::Engine(EngineView& view) : view_(view) {}

Engine::~Engine() = default;

void Engine::loadSettings()
{
    // Loaded into a fresh record first, so the global one only ever holds a complete set.
    auto fresh = std::make_unique<config::TConfig>();
    config::LoadSettings(*fresh);
    config::config = *fresh;
    if (config::config.Number > config::kMaxChannels)
        config::config.Number = config::kMaxChannels;
}

bool Engine::openCaptureDevices()
{
    WriteLog("Audio Devices Enumeration...");
    config::FoundCards = config::Tcard{};
    platform::Sound().EnumerateCapture([](const platform::SoundDeviceInfo& info) {
        auto& cards = config::FoundCards;
        if (cards.Count >= config::kMaxCards)
            return false;
        cards.names[cards.Count] = info.description;
        cards.ids[cards.Count] = info.id;
        ++cards.Count;
        return cards.Count < config::kMaxCards;
    });
    config::ActiveCards = config::Tcard{};
    if (config::FoundCards.Count <= 1) {
        Ui().ShowError(kNoDevicesCaption, kNoDevicesText);
        WriteLog("Check the audio devices and restart ORVA");
        return false;
    }
    WriteLog("Starting Sound Cards...");
    return true;
}

void Engine::Startup()
{
    WriteLog("ORVA System Initialization...");
    loadSettings();
    view_.OnSettingsLoaded();
    devicesAvailable_ = openCaptureDevices();
    if (devicesAvailable_) {
        WriteLog("Starting Channels...");
        view_.ArrangePanels();
        WriteLog("ORVA System Activated.");
    }
    view_.StartDrawTimer();
}

void Engine::saveSettings()
{
    try {
        config::SaveSettings();
    } catch (const std::exception& e) {
        Ui().ShowError("Could not save settings", e.what());
    }
}

void Engine::Close()
{
    if (closed_)
        return;
    closed_ = true;
    view_.StopDrawTimer();
    saveSettings();
    WriteLog("ORVA Closed.");
}

} // namespace orva::shell
