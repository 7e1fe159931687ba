#include "system/RecordingSystem.h"

#include "compress/CrashRecovery.h"
#include "compress/TProcessor.h"
#include "config/SettingsFile.h"
#include "engine/CaptureDevices.h"
#include "engine/EDirectSoundError.h"
#include "engine/RecordingWriter.h"
#include "engine/TChannel.h"
#include "engine/TSCapture.h"
#include "platform/Clock.h"
#include "platform/sound/PulseSoundServices.h"
#include "platform/sound/SoundLog.h"
#include "platform/sound/SoundServices.h"
#include "common/EventLog.h"
#include "common/EventSink.h"
#include "system/CleanupThread.h"

#include <stdexcept>

namespace orva::system {

using common::Sink;
using common::WriteLog;

namespace {
constexpr const char* kNoDevicesCaption = "Could not locate active audio devices.";
constexpr const char* kNoDevicesText =
    "ORVA could not locate any active audio devices. Please enable audio inputs via Control Panel "
    "or check the connections.\r\nSome sound cards will be inactive until you not connect the "
    "Microphone or Line-In cables.";
} // namespace

RecordingSystem::RecordingSystem(platform::SoundServices* sound)
{
    if (!sound) {
        ownSound_ = std::make_unique<platform::PulseSoundServices>();
        sound = ownSound_.get();
    }
    platform::SetSound(sound);
    writer_ = std::make_unique<engine::RecordingWriter>();
    // Holes and overruns that the sound server reports belong in the event log.
    platform::SetSoundLogger([](const std::string& line) { WriteLog(line); });
}

RecordingSystem::~RecordingSystem()
{
    // No device may feed a channel that is going away (after an orderly close the lists are
    // empty already). Each channel then closes a file still open and hands it to the queue,
    // and the queue aborts what is running and saves its lists.
    detachAllChannels();
    channels_.clear();
    writer_.reset();
    processor_.reset();
    cleanup_.reset();
    freeDevices();
    platform::SetSoundLogger(nullptr);
    platform::SetSound(nullptr);
}

engine::TSCapture* RecordingSystem::Capture(int k) const
{
    return (k >= 0 && k < config::kMaxChannels) ? captures_[k].get() : nullptr;
}

void RecordingSystem::loadSettings()
{
    // Loaded into a fresh record first, so the global one only ever holds a complete set.
    auto fresh = std::make_unique<config::TConfig>();
    config::LoadSettings(*fresh);
    config::config = *fresh;
}

bool RecordingSystem::enumerateDevices()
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
        Sink().ShowError(kNoDevicesCaption, kNoDevicesText);
        WriteLog("Check the audio devices and restart ORVA");
        return false;
    }
    return true;
}

bool RecordingSystem::openDevice(int slot, int k)
{
    const int rate = config::SampleRateFromIndex(config::config.SamplingRate);
    try {
        // Slot 0 of the enumeration is the primary driver, so slot i is input device i - 1.
        captures_[k] = std::make_unique<engine::TSCapture>(config::FoundCards.ids[slot], slot - 1, rate, 2, 16);
        captures_[k]->SetIndex(k);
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

void RecordingSystem::openDevices()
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

engine::TChannel* RecordingSystem::Channel(int i) const
{
    return (i >= 0 && i < ChannelCount()) ? channels_[i].get() : nullptr;
}

void RecordingSystem::createChannel(int i)
{
    const config::Tchannelentry& e = config::config.Channels[i];
    engine::TSCapture* device = Capture(e.Card);
    if (!device)
        throw std::runtime_error("no opened device " + std::to_string(e.Card));
    auto channel =
        std::make_unique<engine::TChannel>(e.Name, *device, common::SideFromInt(e.Ch), *writer_, processor_.get());
    channel->SetIndex(i);
    channel->SetFolder(e.Folder);
    channel->SetMode(common::RecordModeFromInt(e.Mode));
    channel->SetVOXLevel(e.VOXLevel);
    channel->SetVOXTime(e.VOXTime);
    channel->SetMinimumLength(e.DelIfSmaller);
    engine::TChannel& ref = *channel;
    channels_.push_back(std::move(channel));
    ref.Attach(*device);
    device->SetChannelVolume(e.Ch, e.Volume);
    device->SelectLine(config::config.MixerLine[config::ClampIndex(e.Card, config::kMaxChannels)]);
}

void RecordingSystem::createChannels()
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

void RecordingSystem::autostart()
{
    if (config::config.Autostart)
        StartAll();
}

void RecordingSystem::startCleanup()
{
    cleanup_ = std::make_unique<CleanupThread>(cleanupEvent_);
    // One day in the past, so the first compression result of the run leads to a pass.
    cleanup_->SetLastRun(platform::CurrentClock().Now() - 1.0);
    cleanup_->Start();
}

void RecordingSystem::onProcessFile(const std::string& message, const std::string& sidecarPath)
{
    WriteLog(message);
    common::Sink().CompressionResult(message, sidecarPath);
    cleanupEvent_.Set();
}

void RecordingSystem::createQueue()
{
    processor_ = std::make_unique<compress::TProcessor>(config::config.BaseFolder.get());
    processor_->SetOnMessage(
        [this](const std::string& message, const std::string& sidecarPath) { onProcessFile(message, sidecarPath); });
    // Recordings a crash or power cut left open are repaired and queued before any channel
    // can start a new one.
    compress::RecoverCrashedRecordings(config::config.DataFolder.get(), *processor_);
}

void RecordingSystem::startChannels()
{
    if (config::config.Number > config::kMaxChannels)
        config::config.Number = config::kMaxChannels;
    if (config::config.Number < 0)
        config::config.Number = 0;
    createChannels();
    try {
        common::Sink().ChannelsChanged();
        StopUnneededCard();
    } catch (const std::exception&) {
        throw std::runtime_error("Failed to arrange channels");
    }
    WriteLog("ORVA System Activated.");
    autostart();
}

void RecordingSystem::Startup()
{
    WriteLog("ORVA System Initialization...");
    loadSettings();
    common::Sink().SettingsLoaded();
    startCleanup();
    devicesAvailable_ = enumerateDevices();
    if (devicesAvailable_) {
        writer_->Start();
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
}

void RecordingSystem::StartRequiredCard(int k)
{
    if (auto* capture = Capture(k))
        capture->Start();
}

void RecordingSystem::StopUnneededCard()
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

void RecordingSystem::saveSettings()
{
    try {
        config::SaveSettings();
    } catch (const std::exception& e) {
        Sink().ShowError("Could not save settings", e.what());
    }
}

void RecordingSystem::detachAllChannels()
{
    for (auto& capture : captures_)
        if (capture)
            capture->Channels().Clear();
}

void RecordingSystem::freeDevices()
{
    for (auto& capture : captures_) {
        if (!capture)
            continue;
        capture->Stop();
        capture.reset();
    }
}

void RecordingSystem::Close()
{
    if (closed_)
        return;
    closed_ = true;
    cleanup_.reset(); // tells it to end, wakes it and waits
    // No audio reaches a channel once the close has begun.
    detachAllChannels();
    saveSettings();
    freeDevices();
    WriteLog("ORVA Closed.");
}

void RecordingSystem::reportFailure(const std::string& what, const std::exception& e)
{
    WriteLog(what + ": " + e.what());
    Sink().ShowError("ORVA", e.what());
}

bool RecordingSystem::StartChannel(int index)
{
    engine::TChannel* channel = Channel(index);
    if (!channel || closed_)
        return false;
    try {
        reopenLostDevice(config::config.Channels[config::ClampIndex(index, config::kMaxChannels)].Card);
    } catch (const std::exception& e) {
        // Still gone: the channel stays off rather than record nothing.
        reportFailure("Could not start " + channel->Name(), e);
        return false;
    }
    try {
        channel->Start();
    } catch (const std::exception& e) {
        // The channel stays switched on and tries again by itself; the user learns why.
        reportFailure("Could not start " + channel->Name(), e);
    }
    return channel->SwitchedOn();
}

// A device whose sound server went away has switched its channels off; once the server is
// back, starting one of them opens the device again. Throws while it is still gone (the
// device stays lost).
void RecordingSystem::reopenLostDevice(int card)
{
    engine::TSCapture* capture = Capture(card);
    if (capture && capture->Lost())
        capture->Reopen(config::SampleRateFromIndex(config::config.SamplingRate), 16);
}

bool RecordingSystem::StopChannel(int index)
{
    engine::TChannel* channel = Channel(index);
    if (!channel)
        return false;
    try {
        channel->Stop();
    } catch (const std::exception& e) {
        // The audio file is closed whatever happened to its sidecar; this one recording's
        // trouble must not end the program or keep the channel from stopping.
        reportFailure("Could not finish the recording of " + channel->Name(), e);
    }
    return !channel->SwitchedOn();
}

void RecordingSystem::StartAll()
{
    for (int i = 0; i < ChannelCount(); ++i)
        if (!channels_[i]->SwitchedOn())
            StartChannel(i);
}

void RecordingSystem::StopAll()
{
    for (int i = 0; i < ChannelCount(); ++i)
        if (channels_[i]->SwitchedOn())
            StopChannel(i);
}

void RecordingSystem::SetGainControl(bool on)
{
    config::config.AGCEnabled = on;
    for (auto& capture : captures_)
        if (capture)
            capture->SetAGC(on);
}

ChannelState RecordingSystem::ChannelStateOf(int index) const
{
    ChannelState s;
    const engine::TChannel* channel = Channel(index);
    if (!channel)
        return s;
    const config::Tchannelentry& e = config::config.Channels[config::ClampIndex(index, config::kMaxChannels)];
    s.name = e.Name;
    s.device = e.Card;
    s.deviceName = config::ActiveCards.NameAt(e.Card);
    s.side = channel->Side();
    s.mode = channel->RecordMode();
    s.status = channel->Status();
    s.switchedOn = channel->SwitchedOn();
    s.peak = channel->LastPeak();
    s.threshold = channel->Threshold();
    return s;
}

} // namespace orva::system
