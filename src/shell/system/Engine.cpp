#include "shell/system/Engine.h"

#include "compress/CrashRecovery.h"
#include "compress/TProcessor.h"
#include "config/SettingsFile.h"
#include "engine/CaptureDevices.h"
#include "engine/EDirectSoundError.h"
#include "engine/TChannel.h"
#include "engine/TSCapture.h"
#include "platform/Clock.h"
#include "platform/sound/PulseSoundServices.h"
#include "platform/sound/SoundLog.h"
#include "platform/sound/SoundServices.h"
#include "shell/EventLog.h"
#include "shell/UiBridge.h"
#include "shell/system/CleanupThread.h"

#include <stdexcept>

namespace orva::shell {

namespace {
constexpr const char* kNoDevicesCaption = "Could not locate active audio devices.";
constexpr const char* kNoDevicesText =
    "ORVA could not locate any active audio devices. Please enable audio inputs via Control Panel "
    "or check the connections.\r\nSome sound cards will be inactive until you not connect the "
    "Microphone or Line-In cables.";
} // namespace

Engine::Engine(EngineView& view, platform::SoundServices* sound) : view_(view)
{
    if (!sound) {
        ownSound_ = std::make_unique<platform::PulseSoundServices>();
        sound = ownSound_.get();
    }
    platform::SetSound(sound);
    // Holes and overruns that the sound server reports belong in the event log.
    platform::SetSoundLogger([](const std::string& line) { WriteLog(line); });
}

Engine::~Engine()
{
    // No device may feed a channel that is going away (after an orderly close the lists are
    // empty already). Each channel then closes a file still open and hands it to the queue,
    // and the queue aborts what is running and saves its lists.
    detachAllChannels();
    channels_.clear();
    processor_.reset();
    cleanup_.reset();
    freeDevices();
    platform::SetSoundLogger(nullptr);
    platform::SetSound(nullptr);
}

engine::TSCapture* Engine::Capture(int k) const
{
    return (k >= 0 && k < config::kMaxChannels) ? captures_[k].get() : nullptr;
}

void Engine::loadSettings()
{
    // Loaded into a fresh record first, so the global one only ever holds a complete set.
    auto fresh = std::make_unique<config::TConfig>();
    config::LoadSettings(*fresh);
    config::config = *fresh;
}

bool Engine::enumerateDevices()
{
    WriteLog("Audio Devices Enumeration...");
    try {
        engine::EnumerateDevices();
    } catch (const engine::EDirectSoundError&) {
        // Already logged by the check. A machine without a sound server has no devices: it
        // takes the same path as one whose server lists none.
        config::FoundCards = config::Tcard{};
    }
    config::ActiveCards = config::Tcard{};
    if (config::FoundCards.Count <= 1) {
        Ui().ShowError(kNoDevicesCaption, kNoDevicesText);
        WriteLog("Check the audio devices and restart ORVA");
        return false;
    }
    return true;
}

bool Engine::openDevice(int slot, int k)
{
    const int rate = config::SampleRateFromIndex(config::config.SamplingRate);
    try {
        // Slot 0 of the enumeration is the primary driver, so slot i is input device i - 1.
        captures_[k] = std::make_unique<engine::TSCapture>(config::FoundCards.ids[slot], slot - 1, rate, 2, 16);
        captures_[k]->SelectLine(config::config.MixerLine[k]);
        captures_[k]->SetAGC(config::config.AGCEnabled);
        captures_[k]->Start();
        return true;
    } catch (const std::exception&) {
        // The sound layer has logged why; the next device takes this slot.
        captures_[k].reset();
        return false;
    }
}

void Engine::openDevices()
{
    WriteLog("Starting Sound Cards...");
    int k = 0;
    for (int slot = 1; slot < config::FoundCards.Count && k < config::kMaxCards; ++slot) {
        if (!openDevice(slot, k))
            continue;
        auto& active = config::ActiveCards;
        active.names[active.Count] = config::FoundCards.names[slot];
        active.ids[active.Count] = config::FoundCards.ids[slot];
        ++active.Count;
        ++k;
    }
}

engine::TChannel* Engine::Channel(int i) const
{
    return (i >= 0 && i < ChannelCount()) ? channels_[i].get() : nullptr;
}

void Engine::createChannel(int i)
{
    const config::Tchannelentry& e = config::config.Channels[i];
    engine::TSCapture* device = Capture(e.Card);
    if (!device)
        throw std::runtime_error("no opened device " + std::to_string(e.Card));
    auto channel = std::make_unique<engine::TChannel>(e.Name, *device, e.Ch, processor_.get());
    channel->SetIndex(i);
    channel->SetFolder(e.Folder);
    channel->SetMode(e.Mode);
    channel->SetVOXLevel(e.VOXLevel);
    channel->SetVOXTime(e.VOXTime);
    channel->SetMinimumLength(e.DelIfSmaller);
    engine::TChannel& ref = *channel;
    channels_.push_back(std::move(channel));
    ref.Attach(*device);
    device->SetChannelVolume(e.Ch, e.Volume);
    device->SelectLine(config::config.MixerLine[config::ClampIndex(e.Card, config::kMaxChannels)]);
    view_.AddPanel(i, ref, e.Name);
}

void Engine::createChannels()
{
    WriteLog("Starting Channels...");
    const int number = config::config.Number;
    for (int i = 0; i < number; ++i) {
        try {
            createChannel(i);
        } catch (const std::exception&) {
            throw std::runtime_error("Failed to create channel");
        }
    }
}

void Engine::autostart()
{
    if (!config::config.Autostart)
        return;
    for (int i = 0; i < ChannelCount(); ++i)
        view_.PressStartButton(i);
}

void Engine::startCleanup()
{
    cleanup_ = std::make_unique<CleanupThread>(cleanupEvent_);
    // One day in the past, so the first compression result of the run leads to a pass.
    cleanup_->SetLastRun(platform::CurrentClock().Now() - 1.0);
    cleanup_->Start();
}

void Engine::onProcessFile(const std::string& message)
{
    WriteLog(message);
    cleanupEvent_.Set();
}

void Engine::createQueue()
{
    processor_ = std::make_unique<compress::TProcessor>(config::config.BaseFolder.get());
    processor_->SetOnMessage([this](const std::string& message, const std::string&) { onProcessFile(message); });
    // Recordings a crash or power cut left open are repaired and queued before any channel
    // can start a new one.
    compress::RecoverCrashedRecordings(config::config.DataFolder.get(), *processor_);
}

void Engine::startChannels()
{
    if (config::config.Number > config::kMaxChannels)
        config::config.Number = config::kMaxChannels;
    if (config::config.Number < 0)
        config::config.Number = 0;
    createChannels();
    try {
        view_.ArrangePanels();
        StopUnneededCard();
    } catch (const std::exception&) {
        throw std::runtime_error("Failed to arrange channels");
    }
    WriteLog("ORVA System Activated.");
    autostart();
}

void Engine::Startup()
{
    WriteLog("ORVA System Initialization...");
    loadSettings();
    view_.OnSettingsLoaded();
    startCleanup();
    devicesAvailable_ = enumerateDevices();
    if (devicesAvailable_) {
        openDevices();
        createQueue();
        try {
            startChannels();
        } catch (...) {
            // The queue saves its list when it goes; without the saved list loaded first, a
            // failed channel would erase every file still waiting from the last run.
            processor_->LoadQueue();
            throw;
        }
        processor_->LoadQueue();
    }
    view_.StartDrawTimer();
}

void Engine::StartRequiredCard(int k)
{
    if (auto* capture = Capture(k))
        capture->Start();
}

void Engine::StopUnneededCard()
{
    const int number = config::NumberClamped(config::config.Number);
    for (int k = 0; k < config::ActiveCards.Count; ++k) {
        bool used = false;
        for (int i = 0; i < number && !used; ++i)
            used = config::config.Channels[i].Card == k;
        if (!used && captures_[k])
            captures_[k]->Stop();
    }
}

void Engine::saveSettings()
{
    try {
        config::SaveSettings();
    } catch (const std::exception& e) {
        Ui().ShowError("Could not save settings", e.what());
    }
}

void Engine::detachAllChannels()
{
    for (auto& capture : captures_)
        if (capture)
            capture->Channels().Clear();
}

void Engine::freeDevices()
{
    for (auto& capture : captures_) {
        if (!capture)
            continue;
        capture->Stop();
        capture.reset();
    }
}

void Engine::Close()
{
    if (closed_)
        return;
    closed_ = true;
    view_.StopDrawTimer();
    cleanup_.reset(); // tells it to end, wakes it and waits
    // No audio reaches a channel once the close has begun.
    detachAllChannels();
    saveSettings();
    freeDevices();
    WriteLog("ORVA Closed.");
}

} // namespace orva::shell
