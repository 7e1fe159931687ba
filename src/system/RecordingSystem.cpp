#include "system/RecordingSystem.h"

#include "archive/ArchiveSettings.h"
#include "archive/RecordingArchiver.h"
#include "compress/CrashRecovery.h"
#include "compress/Mp3Settings.h"
#include "compress/SidecarRebuild.h"
#include "compress/TProcessor.h"
#include "config/ChannelEntryCheck.h"
#include "config/SettingsFile.h"
#include "config/SettingsRanges.h"
#include "config/WebSettingsCheck.h"
#include "engine/CaptureDevices.h"
#include "engine/FileAccessMutex.h"
#include "platform/sound/SoundFailure.h"
#include "engine/RecordingWriter.h"
#include "engine/TChannel.h"
#include "engine/TSCapture.h"
#include "platform/Clock.h"
#include "platform/sound/PulseSoundServices.h"
#include "platform/sound/SoundLog.h"
#include "platform/sound/SoundServices.h"
#include "common/EventLog.h"
#include "common/EventSink.h"
#include "scheduler/RealtimeTimer.h"
#include "scheduler/TScheduler.h"
#include "system/CardArrangement.h"
#include "system/CleanupThread.h"
#include "system/DeviceWatch.h"
#include "system/FormatCheck.h"
#include "system/PasswordCheck.h"
#include "system/SettingsReload.h"
#include "config/NamingRule.h"
#include "config/OutputFormat.h"
#include "config/Splitting.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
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
    sound_ = sound;
    writer_ = std::make_unique<engine::RecordingWriter>();
    // Holes and overruns that the sound server reports belong in the event log.
    platform::SetSoundLogger([](const std::string& line) { WriteLog(line); });
}

RecordingSystem::~RecordingSystem()
{
    // Nothing may bring a device back while the recorder is taken down.
    watch_.reset();
    // No scheduled event may reach a channel that is going away.
    scheduler_.reset();
    scheduleTimer_.reset();
    // No device may feed a channel that is going away (after an orderly close the lists are
    // empty already). Each channel then closes a file still open and hands it to the queue,
    // and the queue aborts what is running and saves its lists.
    detachAllChannels();
    closeRecordings();
    cleanup_.reset();
    freeDevices();
    platform::SetSoundLogger(nullptr);
}

engine::TSCapture* RecordingSystem::openedDevice(int k) const
{
    return (k >= 0 && k < config::kMaxChannels) ? captures_[k].get() : nullptr;
}

engine::TSCapture* RecordingSystem::Capture(int k) const
{
    return openedDevice(k);
}

void RecordingSystem::loadSettings()
{
    // Loaded into a fresh record first, so the one in force only ever holds a complete set.
    auto fresh = std::make_unique<config::TConfig>();
    config::LoadSettings(*fresh);
    clampToRanges(*fresh);
    CheckLoadedFormat(*fresh);
    if (hashPlainPassword(*fresh))
        saveHashedPassword(*fresh);
    settings_ = *fresh;
    engine::FileAccessMutex::Shared().SetFolder(settings_.DataFolder);
    publishSettings();
}

// A hand-edited value outside its range is moved into it, and the log says which and to what.
void RecordingSystem::clampToRanges(config::TConfig& loaded)
{
    for (const std::string& line : config::ClampToRanges(loaded))
        WriteLog(line);
}

// A plain password in config.xml (an older file, or one edited by hand) still opens what it
// guards, and is replaced by its hash before anything else reads it.
bool RecordingSystem::hashPlainPassword(config::TConfig& loaded)
{
    try {
        if (!HashPlainPassword(loaded))
            return false;
    } catch (const std::exception& e) {
        WriteLog(std::string("The password in config.xml is plain text and could not be hashed: ") + e.what());
        return false;
    }
    WriteLog("The password in config.xml was plain text: it is now kept as a salted hash.");
    return true;
}

// At startup, before the devices are known: written as loaded, so the saved device ids stay.
void RecordingSystem::saveHashedPassword(const config::TConfig& loaded)
{
    try {
        config::WriteSettingsFile(loaded);
    } catch (const std::exception& e) {
        WriteLog(std::string("The password's hash could not be saved: ") + e.what());
    }
}

const config::TConfig& RecordingSystem::Settings() const
{
    return settings_;
}

config::TConfig& RecordingSystem::settings()
{
    return settings_;
}

// The threads that act on settings get them as they are now: the writer for the files opened
// from now on, the cleanup for its next pass and check.
void RecordingSystem::publishSettings()
{
    // After the close the threads are gone; a window that is closing late has nothing to tell.
    if (closed_)
        return;
    const config::TConfig& c = settings_;
    writer_->FileSettings().Publish(engine::RecordingSettings::From(c));
    if (cleanup_)
        cleanup_->SetSettings({c.DataFolder, c.OutputPath, c.Days, c.MinFreeMB, compress::RecordingFolders(c)});
    if (archiver_) {
        archiver_->SetRecordingFolders(compress::RecordingFolders(c));
        archiver_->SetSettings(archive::ResolvedArchiveSettings(c));
    }
}

bool RecordingSystem::enumerateDevices()
{
    WriteLog("Audio Devices Enumeration...");
    try {
        foundCards_ = engine::EnumerateDevices(*sound_, settings_.CardDevice);
    } catch (const platform::SoundFailure&) {
        // Already logged by the check. A machine without a sound server has no devices: it
        // takes the same path as one whose server lists none.
        foundCards_ = config::Tcard{};
    }
    activeCards_ = config::Tcard{};
    // A logger started before its sound server (at boot) waits for the devices it knows.
    if (foundCards_.Count <= 1 && anySavedDevice()) {
        WriteLog("No sound device is there yet; the channels wait for their devices");
        return true;
    }
    if (foundCards_.Count <= 1) {
        Sink().ShowError(kNoDevicesCaption, kNoDevicesText);
        WriteLog("Check the audio devices and restart ORVA");
        return false;
    }
    return true;
}

bool RecordingSystem::openDevice(int slot, int k)
{
    const int rate = config::SampleRateFromIndex(settings_.SamplingRate);
    try {
        // Slot 0 of the enumeration is the primary driver, so slot i is input device i - 1.
        captures_[k] = std::make_unique<engine::TSCapture>(*sound_, foundCards_.ids[slot], slot - 1, rate, 2, 16);
        captures_[k]->SetIndex(k);
        captures_[k]->FollowWatchers(&meterWatchers_);
        captures_[k]->Level().SelectLine(settings_.MixerLine[k]);
        captures_[k]->SetAGC(settings_.AGCEnabled);
        // A device no channel uses stays quiet until one does (StartRequiredCard): capturing
        // it would only fill the log with its breaks under load.
        if (deviceUsed(k))
            captures_[k]->Start();
        return true;
    } catch (const std::exception&) {
        // The sound layer has logged why; the next device takes this slot.
        captures_[k].reset();
        return false;
    }
}

bool RecordingSystem::anySavedDevice() const
{
    const auto& saved = settings_.CardDevice;
    return std::any_of(saved.begin(), saved.begin() + config::kMaxCards,
                       [](const std::string& id) { return !id.empty(); });
}

// A device index keeps its device across runs; one that is missing now (or cannot be opened)
// holds its place, and its channels wait for it while the others record.
void RecordingSystem::openDevices()
{
    WriteLog("Starting Sound Cards...");
    const std::vector<int> arranged = ArrangeCards(foundCards_, settings_.CardDevice);
    auto& active = activeCards_;
    for (int k = 0; k < static_cast<int>(arranged.size()); ++k) {
        const int slot = arranged[k];
        if (slot > 0 && openDevice(slot, k)) {
            active.names[k] = foundCards_.names[slot];
            active.ids[k] = foundCards_.ids[slot];
            present_[k] = true;
        } else {
            holdMissingDevice(k, slot > 0 ? foundCards_.ids[slot] : settings_.CardDevice[k]);
            active.names[k] = slot > 0 ? foundCards_.names[slot] : active.ids[k];
        }
        active.Count = k + 1;
    }
    holdUnknownDevices();
    logActiveCards();
}

// A channel may name a device index that no device fills (a file from before devices were
// saved by id, written on another machine): it waits for a device that nothing can identify,
// while the others record.
void RecordingSystem::holdUnknownDevices()
{
    const int number = config::NumberClamped(settings_.Number);
    for (int i = 0; i < number; ++i) {
        const int k = settings_.Channels[i].Card;
        if (k < 0 || k >= config::kMaxCards || captures_[k])
            continue;
        holdMissingDevice(k, std::string());
        activeCards_.names[k].clear();
        activeCards_.Count = std::max(activeCards_.Count, k + 1);
    }
}

void RecordingSystem::holdMissingDevice(int k, const std::string& deviceId)
{
    const int rate = config::SampleRateFromIndex(settings_.SamplingRate);
    captures_[k] = std::make_unique<engine::TSCapture>(*sound_, deviceId, k, rate, engine::TSCapture::Absent{});
    captures_[k]->SetIndex(k);
    captures_[k]->FollowWatchers(&meterWatchers_);
    activeCards_.ids[k] = deviceId;
}

void RecordingSystem::logActiveCards()
{
    for (int k = 0; k < activeCards_.Count; ++k)
        logActiveCard(k);
}

void RecordingSystem::logActiveCard(int k)
{
    // A channel names its device by this index (Card in config.xml).
    if (!captures_[k])
        return; // an index between devices that no channel uses
    if (captures_[k]->DeviceId().empty() && captures_[k]->Lost())
        WriteLog("Sound card " + std::to_string(k) +
                 ": no such device; its channels wait for it and the others record");
    else
        WriteLog("Sound card " + std::to_string(k) + ": " + activeCards_.names[k] +
                 (captures_[k]->Lost() ? " (not available now; its channels wait for it)" : ""));
}

std::string RecordingSystem::DeviceLogName(int k) const
{
    const std::string name = DeviceName(k);
    return name.empty() ? "device " + std::to_string(k) : name;
}

void RecordingSystem::RefreshDevices()
{
    if (!devicesAvailable_ || closed_)
        return;
    try {
        foundCards_ = engine::EnumerateDevices(*sound_, settings_.CardDevice);
    } catch (const platform::SoundFailure&) {
        return; // logged by the check; the next change of the list tries again
    }
    bool changed = false;
    for (int slot = 1; slot < foundCards_.Count; ++slot)
        changed = adoptDevice(slot) || changed;
    changed = notePresence() || changed;
    if (!changed)
        return;
    StopUnneededCard();
    Sink().DevicesChanged();
}

// A device found now that has no index yet takes the next one, opened like those found at
// the start, so a channel can be given it at once.
bool RecordingSystem::adoptDevice(int slot)
{
    const std::string& id = foundCards_.ids[slot];
    for (int k = 0; k < activeCards_.Count; ++k)
        if (activeCards_.ids[k] == id)
            return false;
    const int k = activeCards_.Count;
    if (k >= config::kMaxCards || !openDevice(slot, k))
        return false;
    activeCards_.names[k] = foundCards_.names[slot];
    activeCards_.ids[k] = id;
    activeCards_.Count = k + 1;
    present_[k] = true;
    logActiveCard(k);
    return true;
}

// Which of the known devices the server lists now; true when that changed.
bool RecordingSystem::notePresence()
{
    bool changed = false;
    for (int k = 0; k < activeCards_.Count; ++k) {
        bool listed = false;
        for (int slot = 1; slot < foundCards_.Count && !listed; ++slot)
            listed = !activeCards_.ids[k].empty() && foundCards_.ids[slot] == activeCards_.ids[k];
        changed = changed || listed != present_[k];
        present_[k] = listed;
    }
    return changed;
}

engine::TChannel* RecordingSystem::channelAt(int i) const
{
    return (i >= 0 && i < ChannelCount()) ? channels_[i].get() : nullptr;
}

engine::TChannel* RecordingSystem::Channel(int i) const
{
    return channelAt(i);
}

void RecordingSystem::createChannel(int i)
{
    const config::Tchannelentry& e = settings_.Channels[i];
    engine::TSCapture* device = openedDevice(e.Card);
    if (!device)
        throw std::runtime_error("no opened device " + std::to_string(e.Card));
    auto channel =
        std::make_unique<engine::TChannel>(e.Name, *device, common::SideFromInt(e.Ch), *writer_, processor_.get());
    channel->SetIndex(i);
    applyEntry(*channel, e);
    engine::TChannel& ref = *channel;
    channels_.push_back(std::move(channel));
    ref.Attach(*device);
    device->Level().SetLevel(e.Ch, e.Volume);
    device->Level().SelectLine(settings_.MixerLine[config::ClampIndex(e.Card, config::kMaxChannels)]);
}

void RecordingSystem::createChannels()
{
    WriteLog("Starting Channels...");
    const int number = settings_.Number;
    for (int i = 0; i < number; ++i) {
        try {
            createChannel(i);
        } catch (const std::exception& e) {
            // The message box keeps its fixed text; the log keeps the cause.
            WriteLog("Failed to create channel " + settings_.Channels[i].Name + ": " + e.what());
            throw std::runtime_error("Failed to create channel");
        }
    }
}

void RecordingSystem::autostart()
{
    if (settings_.Autostart)
        StartAll();
}

void RecordingSystem::startCleanup()
{
    archiver_ =
        std::make_unique<archive::RecordingArchiver>(settings_.DataFolder, archive::ResolvedArchiveSettings(settings_));
    archiver_->Start();
    cleanup_ = std::make_unique<CleanupThread>(cleanupEvent_);
    // A recording waiting for the archive is its only copy: neither rule deletes it.
    cleanup_->SetKeep([this](const std::string& sidecarPath) { return archiver_->IsPending(sidecarPath); });
    // Space it freed may be what a postponed compression waits for. The queue outlives it.
    cleanup_->SetOnSpaceFreed([this] {
        if (processor_)
            processor_->RetryNow();
    });
    // One day in the past, so the first compression result of the run leads to a pass.
    cleanup_->SetLastRun(platform::CurrentClock().Now() - 1.0);
    publishSettings();
    cleanup_->Start();
}

void RecordingSystem::onProcessFile(const std::string& message, const std::string& sidecarPath)
{
    WriteLog(message);
    Sink().CompressionResult(message, sidecarPath);
    // The archiver takes the recording when it is ready (a failure or a postponement is not).
    if (archiver_)
        archiver_->Add(sidecarPath);
    cleanupEvent_.Set();
}

void RecordingSystem::createQueue()
{
    processor_ = std::make_unique<compress::TProcessor>(
        settings_.BaseFolder, compress::TProcessor::WorkerCount(settings_.CompressionWorkers));
    processor_->SetOnMessage(
        [this](const std::string& message, const std::string& sidecarPath) { onProcessFile(message, sidecarPath); });
    // Recordings a crash or power cut left open are repaired and queued before any channel
    // can start a new one.
    compress::RecoverCrashedRecordings(settings_.DataFolder, *processor_, settings_);
}

void RecordingSystem::startChannels()
{
    if (settings_.Number > config::kMaxChannels)
        settings_.Number = config::kMaxChannels;
    if (settings_.Number < 0)
        settings_.Number = 0;
    createChannels();
    try {
        Sink().ChannelsChanged();
        StopUnneededCard();
    } catch (const std::exception& e) {
        WriteLog(std::string("Failed to arrange channels: ") + e.what());
        throw std::runtime_error("Failed to arrange channels");
    }
    WriteLog("ORVA System Activated.");
    autostart();
    if (!AnyChannelCanRecord())
        WriteLog("No channel can record: the devices of all channels are missing.");
}

bool RecordingSystem::AnyChannelCanRecord() const
{
    if (channels_.empty())
        return true; // nothing asked to record
    for (int i = 0; i < ChannelCount(); ++i) {
        const engine::TSCapture* capture = openedDevice(settings_.Channels[i].Card);
        if (capture && !capture->Lost())
            return true;
    }
    return false;
}

void RecordingSystem::Startup()
{
    WriteLog("ORVA System Initialization...");
    loadSettings();
    started_ = true;
    Sink().SettingsLoaded();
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
        loadSchedule();
        watch_ = std::make_unique<DeviceWatch>(*this, captures_, channels_);
        if (ownSound_)
            watch_->StartTicking();
    }
}

void RecordingSystem::WatchDevices()
{
    if (watch_ && !closed_)
        watch_->Check();
}

void RecordingSystem::StartRequiredCard(int k)
{
    // A device that is gone is started by the watch once it is back.
    auto* capture = openedDevice(k);
    if (!capture || capture->Lost())
        return;
    try {
        capture->Start();
    } catch (const std::exception&) {
        // The sound check has logged why; a command must not throw.
    }
}

void RecordingSystem::StopUnneededCard()
{
    for (int k = 0; k < activeCards_.Count; ++k)
        if (!deviceUsed(k) && captures_[k])
            captures_[k]->Stop();
}

bool RecordingSystem::RecordsFrom(int k) const
{
    for (int i = 0; i < ChannelCount(); ++i)
        if (settings_.Channels[i].Card == k && channels_[i] && channels_[i]->SwitchedOn())
            return true;
    return false;
}

bool RecordingSystem::deviceUsed(int k) const
{
    const int number = config::NumberClamped(settings_.Number);
    for (int i = 0; i < number; ++i)
        if (settings_.Channels[i].Card == k)
            return true;
    return false;
}

void RecordingSystem::saveSettings()
{
    // Which device each index stands for, so the next start finds them by id.
    for (int k = 0; k < config::kMaxChannels; ++k)
        settings_.CardDevice[k] = k < activeCards_.Count ? activeCards_.ids[k] : std::string();
    try {
        config::WriteSettingsFile(settings_);
    } catch (const std::exception& e) {
        // Shown by the sink, which also puts every error box into the log.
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
    watch_.reset();
    cleanup_.reset(); // tells it to end, wakes it and waits
    // Once the close has begun, no scheduled event switches a channel and no audio reaches one.
    saveSchedule();
    liveListeners_.Clear();
    detachAllChannels();
    closeRecordings();
    saveSettings();
    freeDevices();
    archiver_.reset(); // after the cleanup, which asks it
    WriteLog("ORVA Closed.");
}

// The files still open are closed and listed in the saved queue before the close is logged:
// the queue takes them without starting a compression that the close would cut off, stops
// the one in progress (its recording stays waiting, with its PCM file), and saves its lists
// while the log can still tell of a failure.
void RecordingSystem::closeRecordings()
{
    if (processor_)
        processor_->BeginShutdown();
    channels_.clear();
    writer_.reset();
    processor_.reset();
}

// The error box is logged by the sink, so the box carries what failed as well as why.
void RecordingSystem::reportFailure(const std::string& what, const std::exception& e)
{
    Sink().ShowError("ORVA", what + ": " + e.what());
}

bool RecordingSystem::StartChannel(int index)
{
    engine::TChannel* channel = channelAt(index);
    if (!channel || closed_)
        return false;
    const int card = settings_.Channels[config::ClampIndex(index, config::kMaxChannels)].Card;
    try {
        reopenLostDevice(card);
    } catch (const std::exception& e) {
        // Still gone: the channel stays off rather than record nothing, and starts once the
        // device is back.
        channel->AwaitDevice();
        reportFailure("Could not start " + channel->Name(), e);
        return false;
    }
    // From its first audio on, breaks in it are news (the device watch turns this off again).
    if (engine::TSCapture* device = openedDevice(card))
        device->SetRecorded(true);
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
    engine::TSCapture* capture = openedDevice(card);
    // Known by no id, the device cannot be told from the primary one: opening that would
    // record the wrong input under the channel's name.
    if (capture && capture->Lost() && capture->DeviceId().empty())
        throw std::runtime_error("sound card " + std::to_string(card) + " is not there");
    if (capture && capture->Lost()) {
        capture->Release();
        capture->ReopenSourceControls();
        capture->Reopen(config::SampleRateFromIndex(settings_.SamplingRate), 16);
    }
}

bool RecordingSystem::StopChannel(int index)
{
    engine::TChannel* channel = channelAt(index);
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
    // A channel waiting for its device is stopped too: it must not start when the device returns.
    for (int i = 0; i < ChannelCount(); ++i)
        if (channels_[i]->SwitchedOn() || channels_[i]->AwaitingDevice())
            StopChannel(i);
}

void RecordingSystem::SetGainControl(bool on)
{
    settings_.AGCEnabled = on;
    for (auto& capture : captures_)
        if (capture)
            capture->SetAGC(on);
    settingsChanged();
}

bool RecordingSystem::refuse(const std::string& message)
{
    Sink().ShowError("ORVA", message);
    return false;
}

// What a channel takes from its entry while it runs; the device and the side are handled by
// the caller, because changing them closes the open file.
void RecordingSystem::applyEntry(engine::TChannel& channel, const config::Tchannelentry& entry)
{
    channel.SetName(entry.Name);
    channel.SetFolder(entry.Folder);
    channel.SetMode(common::RecordModeFromInt(entry.Mode));
    channel.SetVOXLevel(entry.VOXLevel);
    channel.SetVOXTime(entry.VOXTime);
    channel.SetMinimumLength(entry.DelIfSmaller);
    channel.SetPreRoll(entry.PreRoll);
}

void RecordingSystem::moveToDevice(engine::TChannel& channel, int from, int to)
{
    engine::TSCapture* target = openedDevice(to);
    channel.Detach();
    channel.SetFormat(target->Format()); // closes and hands on the open file
    channel.Attach(*target);
    if (openedDevice(from) != target)
        StartRequiredCard(to);
}

bool RecordingSystem::AddChannel(const config::Tchannelentry& entry)
{
    const int index = ChannelCount();
    if (index >= config::kMaxChannels)
        return refuse("No more than 64 channels can record.");
    if (!openedDevice(entry.Card))
        return refuse("The device of the channel " + entry.Name + " is not open.");
    settings_.Channels[index] = entry;
    settings_.Number = index + 1;
    try {
        createChannel(index);
    } catch (const std::exception& e) {
        settings_.Number = index;
        reportFailure("Failed to create channel " + entry.Name, e);
        return false;
    }
    StartRequiredCard(entry.Card);
    channelsChanged();
    return true;
}

bool RecordingSystem::ChangeChannel(int index, const config::Tchannelentry& entry)
{
    engine::TChannel* channel = channelAt(index);
    if (!channel)
        return false;
    if (!openedDevice(entry.Card))
        return refuse("The device of the channel " + entry.Name + " is not open.");
    config::Tchannelentry& stored = settings_.Channels[index];
    const int oldCard = stored.Card;
    const int oldSide = stored.Ch;
    stored = entry;
    applyEntry(*channel, entry);
    if (entry.Ch != oldSide)
        channel->SetCh(common::SideFromInt(entry.Ch));
    if (entry.Card != oldCard)
        moveToDevice(*channel, oldCard, entry.Card);
    openedDevice(entry.Card)->Level().SetLevel(entry.Ch, entry.Volume);
    StopUnneededCard();
    channelsChanged();
    return true;
}

bool RecordingSystem::RemoveChannel(int index)
{
    engine::TChannel* channel = channelAt(index);
    if (!channel)
        return false;
    const std::string name = channel->Name();
    StopChannel(index);
    channel->Detach();
    channels_.erase(channels_.begin() + index);
    if (scheduler_) {
        const bool wasOn = SchedulerEnabled();
        scheduler_->RemoveChannel(index);
        logSchedulerState(wasOn);
        scheduleChanged(); // its entries went with it, the later ones renumbered
    }
    auto& entries = settings_.Channels;
    for (int i = index; i + 1 < config::kMaxChannels; ++i)
        entries[i] = entries[i + 1];
    entries[config::kMaxChannels - 1] = config::Tchannelentry{};
    settings_.Number = ChannelCount();
    for (int i = index; i < ChannelCount(); ++i)
        channels_[i]->SetIndex(i);
    StopUnneededCard();
    WriteLog("Channel removed: " + name);
    channelsChanged();
    return true;
}

bool RecordingSystem::SetSampleRate(int hertz)
{
    const auto& rates = config::kSampleRates;
    const auto found = std::find(rates.begin(), rates.end(), hertz);
    if (found == rates.end())
        return refuse("ORVA does not record at " + std::to_string(hertz) + " Hz.");
    config::TConfig& c = settings_;
    c.Format = config::DefaultFormat(hertz);
    const compress::Mp3Settings kept =
        Mp3SettingsAtRate(compress::Mp3Settings::FromConfig(c), config::SampleRateFromIndex(c.SamplingRate), hertz);
    if (Mp3Problem(kept, hertz).empty()) {
        applyMp3Settings(kept);
    } else {
        c.Mode = 0;
        c.Bitrate = 0;
    }
    // Before the devices reopen: the first files at the new rate take the new format.
    publishSettings();
    applySampleRate(static_cast<int>(found - rates.begin()));
    settingsChanged();
    return true;
}

void RecordingSystem::applySampleRate(int rateIndex)
{
    settings_.SamplingRate = rateIndex;
    const int rate = config::SampleRateFromIndex(rateIndex);
    for (int k = 0; k < DeviceCount(); ++k) {
        if (!captures_[k] || captures_[k]->Lost())
            continue; // reopened at the new rate when it is back
        try {
            captures_[k]->Reopen(rate, 16);
        } catch (const std::exception& e) {
            reportFailure("Could not reopen " + activeCards_.NameAt(k), e);
        }
    }
    StopUnneededCard();
}

std::string RecordingSystem::OutputFormatProblem(const config::OutputFormat& format) const
{
    switch (format.codec) {
    case config::OutputCodec::Mp3:
    case config::OutputCodec::Opus:
    case config::OutputCodec::Flac: return {};
    case config::OutputCodec::Wav: {
        const int rate = config::SampleRateFromIndex(settings_.SamplingRate);
        if (FormatUsable(format.format, rate))
            return {};
        return "Recordings at " + std::to_string(rate) + " Hz cannot be compressed to this format.";
    }
    }
    return "The compression must be WAV, MP3, Opus or FLAC.";
}

bool RecordingSystem::SetOutputFormat(const config::OutputFormat& format)
{
    const std::string problem = OutputFormatProblem(format);
    if (!problem.empty())
        return refuse(problem);
    settings_.Codec = static_cast<int>(format.codec);
    settings_.Format = format.format;
    settingsChanged();
    return true;
}

compress::Mp3Settings RecordingSystem::Mp3SettingsAtRate(compress::Mp3Settings mp3, int fromRate, int toRate)
{
    // A bitrate index means another bitrate in another rate's list: the same bitrate is
    // looked up, and one the new list lacks becomes -1.
    auto same = [fromRate, toRate](int index) {
        if (index < 0 || index >= config::BitrateListSizeAtRate(fromRate))
            return -1;
        const int kbps = config::BitrateFromIndexAtRate(index, fromRate);
        for (int i = 0; i < config::BitrateListSizeAtRate(toRate); ++i)
            if (config::BitrateFromIndexAtRate(i, toRate) == kbps)
                return i;
        return -1;
    };
    const compress::Mp3Settings before = mp3;
    mp3.Bitrate = same(before.Bitrate);
    mp3.VBRMax = same(before.VBRMax);
    mp3.AvgBitrate = same(before.AvgBitrate);
    // What the mode does not use is kept as it was.
    if (mp3.VBRMax < 0 && mp3.Mode == 0)
        mp3.VBRMax = before.VBRMax;
    if (mp3.AvgBitrate < 0 && mp3.Mode != 2)
        mp3.AvgBitrate = before.AvgBitrate;
    return mp3;
}

std::string RecordingSystem::Mp3Problem(const compress::Mp3Settings& mp3, int sampleRate)
{
    const int size = config::BitrateListSizeAtRate(sampleRate);
    auto outside = [size](int index) { return index < 0 || index >= size; };
    switch (mp3.Mode) {
    case 0:
        if (outside(mp3.Bitrate))
            return "The MP3 bitrate is not one of the list.";
        return {};
    case 1:
        if (outside(mp3.Bitrate) || outside(mp3.VBRMax))
            return "The MP3 bitrates are not ones of the list.";
        if (mp3.VBRQuality < 0 || mp3.VBRQuality > 8)
            return "The MP3 quality must lie between 0 and 8.";
        return {};
    case 2:
        if (outside(mp3.Bitrate) || outside(mp3.VBRMax) || outside(mp3.AvgBitrate))
            return "The MP3 bitrates are not ones of the list.";
        return {};
    default: return "The MP3 bitrate mode must be constant, variable or average.";
    }
}

bool RecordingSystem::SetMp3Settings(const compress::Mp3Settings& mp3)
{
    const std::string problem = Mp3Problem(mp3, config::SampleRateFromIndex(settings_.SamplingRate));
    if (!problem.empty())
        return refuse(problem);
    applyMp3Settings(mp3);
    settingsChanged();
    return true;
}

void RecordingSystem::applyMp3Settings(const compress::Mp3Settings& mp3)
{
    config::TConfig& c = settings_;
    c.Mode = mp3.Mode;
    c.Bitrate = mp3.Bitrate;
    c.AvgBitrate = mp3.AvgBitrate;
    c.VBRMax = mp3.VBRMax;
    c.VBRQuality = mp3.VBRQuality;
    c.CRC = mp3.CRC;
}

std::string RecordingSystem::OpusProblem(const config::OpusSettings& opus)
{
    if (opus.bitrate < config::kOpusBitrateMin || opus.bitrate > config::kOpusBitrateMax)
        return "The Opus bitrate must lie between " + std::to_string(config::kOpusBitrateMin) + " and " +
               std::to_string(config::kOpusBitrateMax) + " kbit/s.";
    if (opus.complexity < 0 || opus.complexity > config::kOpusComplexityMax)
        return "The Opus complexity must lie between 0 and " + std::to_string(config::kOpusComplexityMax) + ".";
    return {};
}

bool RecordingSystem::SetOpusSettings(const config::OpusSettings& opus)
{
    const std::string problem = OpusProblem(opus);
    if (!problem.empty())
        return refuse(problem);
    settings_.OpusBitrate = opus.bitrate;
    settings_.OpusComplexity = opus.complexity;
    settingsChanged();
    return true;
}

bool RecordingSystem::SetFlacSettings(const config::FlacSettings& flac)
{
    if (flac.level < 0 || flac.level > config::kFlacLevelMax)
        return refuse("The FLAC level must lie between 0 and " + std::to_string(config::kFlacLevelMax) + ".");
    settings_.FlacLevel = flac.level;
    settingsChanged();
    return true;
}

bool RecordingSystem::SetSplitting(const config::Splitting& splitting)
{
    const auto& minutes = config::kSplitMinutes;
    const auto found = std::find(minutes.begin(), minutes.end(), splitting.interval.count());
    if (found == minutes.end())
        return refuse("ORVA does not split recordings every " + std::to_string(splitting.interval.count()) +
                      " minutes.");
    settings_.SplitInterval = static_cast<int>(found - minutes.begin());
    settings_.Overlap = splitting.overlap.count();
    settings_.TimeAlign = splitting.alignToClock;
    settingsChanged();
    return true;
}

void RecordingSystem::SetNamingRule(const std::string& mask)
{
    settings_.Mask = mask;
    settingsChanged();
}

// The threads that act on settings get the new ones at once; once the recorder runs, the
// change is also kept in config.xml and told to the windows. A reload applies what the file
// says already.
void RecordingSystem::settingsChanged()
{
    publishSettings();
    if (!started_ || closed_ || reloading_)
        return;
    saveSettings();
    Sink().SettingsChanged();
}

// A changed channel list is kept in config.xml at once, like any other setting; a reload
// applies what the file says already.
void RecordingSystem::channelsChanged()
{
    publishSettings(); // the cleanup's recording folders follow the channels' folders
    if (started_ && !closed_ && !reloading_)
        saveSettings();
    Sink().ChannelsChanged();
}

// Kept in scheduler.xml at once, so a crash cannot take a confirmed change back; a reload
// reads what the file says instead.
void RecordingSystem::scheduleChanged()
{
    if (!scheduler_ || closed_ || reloading_ || replacingSchedule_)
        return;
    try {
        scheduler_->SaveToFolder(settings_.BaseFolder);
    } catch (const std::exception& e) {
        reportFailure("Could not save the schedule", e);
    }
    Sink().SettingsChanged();
}

void RecordingSystem::loadSchedule()
{
    scheduleTimer_ = std::make_unique<scheduler::RealtimeTimer>();
    scheduler_ = std::make_unique<scheduler::TScheduler>(*scheduleTimer_);
    scheduler_->SetOnSchedule([this](int channel, bool start) { scheduledSwitch(channel, start); });
    scheduler_->LoadFromFolder(settings_.BaseFolder);
    if (scheduler_->Enabled())
        WriteLog("Scheduler turned ON.");
}

// The schedule as the file now has it; switching it off first lets the load arm it afresh
// and start the channels whose windows hold the present moment.
void RecordingSystem::reloadSchedule()
{
    if (!scheduler_)
        return;
    const bool wasOn = SchedulerEnabled();
    scheduler_->SetEnabled(false);
    scheduler_->LoadFromFolder(settings_.BaseFolder);
    logSchedulerState(wasOn);
}

bool RecordingSystem::ReloadSettings()
{
    if (closed_)
        return false;
    WriteLog("Reloading settings...");
    auto fresh = std::make_unique<config::TConfig>();
    fresh->BaseFolder = settings_.BaseFolder;
    fresh->DataFolder = settings_.DataFolder;
    fresh->LogsFolder = settings_.LogsFolder;
    config::SetDefaults(*fresh);
    try {
        config::ReadSettingsFile(fresh->BaseFolder, *fresh);
    } catch (const std::exception& e) {
        // A half-edited file must not take the running channels' settings with it.
        WriteLog(std::string("Settings not reloaded: ") + e.what());
        return false;
    }
    clampToRanges(*fresh);
    CheckLoadedFormat(*fresh);
    const bool hashed = hashPlainPassword(*fresh);
    reloading_ = true;
    SettingsReload(*this).Apply(*fresh);
    reloading_ = false;
    publishSettings();
    if (hashed)
        saveSettings();
    reloadSchedule();
    WriteLog("Settings reloaded.");
    return true;
}

void RecordingSystem::saveSchedule()
{
    if (!scheduler_)
        return;
    try {
        scheduler_->SaveToFolder(settings_.BaseFolder);
    } catch (const std::exception& e) {
        reportFailure("Could not save the schedule", e);
    }
    scheduler_.reset();
    scheduleTimer_.reset();
}

void RecordingSystem::scheduledSwitch(int channel, bool start)
{
    engine::TChannel* ch = channelAt(channel);
    if (!ch)
        throw std::out_of_range("no channel " + std::to_string(channel));
    if (ch->SwitchedOn() == start)
        return;
    start ? StartChannel(channel) : StopChannel(channel);
}

void RecordingSystem::logSchedulerState(bool wasOn)
{
    const bool on = SchedulerEnabled();
    if (on != wasOn)
        WriteLog(on ? "Scheduler turned ON." : "Scheduler turned OFF.");
}

int RecordingSystem::ScheduleCount() const
{
    return scheduler_ ? scheduler_->Count() : 0;
}

scheduler::ScheduleEntry RecordingSystem::ScheduleAt(int index) const
{
    return scheduler_ ? scheduler_->GetEntry(index) : scheduler::ScheduleEntry{};
}

std::string RecordingSystem::ScheduleEntryProblem(const scheduler::ScheduleEntry& entry) const
{
    if (entry.channel < 0 || entry.channel >= ChannelCount())
        return "There is no channel " + std::to_string(entry.channel) + " to schedule.";
    auto timeOfDay = [](double t) { return t >= 0 && t < 1; };
    if (!timeOfDay(entry.start) || !timeOfDay(entry.stop))
        return "A scheduled start and stop are times of day.";
    if (scheduler::SecondOfDay(entry.start) == scheduler::SecondOfDay(entry.stop))
        return "The start and stop times are the same. Choose a stop time after the start, or before it "
               "for a window across midnight.";
    if ((entry.days & scheduler::kEveryDay) == 0)
        return "Choose at least one day for the schedule entry.";
    return {};
}

bool RecordingSystem::AddSchedule(const scheduler::ScheduleEntry& entry)
{
    if (!scheduler_)
        return false;
    if (const std::string problem = ScheduleEntryProblem(entry); !problem.empty())
        return refuse(problem);
    scheduler_->AddEntry(entry.channel, entry.start, entry.stop, entry.days);
    scheduleChanged();
    return true;
}

bool RecordingSystem::EditSchedule(int index, const scheduler::ScheduleEntry& entry)
{
    if (!scheduler_ || index < 0 || index >= ScheduleCount())
        return false;
    if (const std::string problem = ScheduleEntryProblem(entry); !problem.empty())
        return refuse(problem);
    scheduler_->EditEntry(index, entry.channel, entry.start, entry.stop, entry.days);
    scheduleChanged();
    return true;
}

void RecordingSystem::DeleteSchedule(int index)
{
    if (!scheduler_)
        return;
    const bool wasOn = SchedulerEnabled();
    scheduler_->DeleteEntry(index);
    logSchedulerState(wasOn);
    scheduleChanged();
}

std::string RecordingSystem::ReplaceSchedule(const std::vector<scheduler::ScheduleEntry>& entries,
                                             std::optional<bool> enabled)
{
    if (!scheduler_)
        return "The schedule cannot be changed now.";
    for (const scheduler::ScheduleEntry& e : entries)
        if (std::string problem = ScheduleEntryProblem(e); !problem.empty())
            return problem;
    // A list of a thousand entries is one save and one notice, not a thousand.
    replacingSchedule_ = true;
    for (int i = ScheduleCount() - 1; i >= 0; --i)
        DeleteSchedule(i);
    for (const scheduler::ScheduleEntry& e : entries)
        AddSchedule(e);
    if (enabled)
        SetSchedulerEnabled(*enabled);
    replacingSchedule_ = false;
    scheduleChanged();
    return {};
}

// Logs the state it ends in either way: asking for "on" with an empty list leaves it off,
// and the line says so.
void RecordingSystem::SetSchedulerEnabled(bool on)
{
    if (!scheduler_)
        return;
    scheduler_->SetEnabled(on);
    WriteLog(SchedulerEnabled() ? "Scheduler turned ON." : "Scheduler turned OFF.");
    scheduleChanged();
}

bool RecordingSystem::SchedulerEnabled() const
{
    return scheduler_ && scheduler_->Enabled();
}

std::shared_ptr<engine::LiveTap> RecordingSystem::ListenTo(int index, ListenRefusal& refusal)
{
    refusal = ListenRefusal::NoChannel;
    if (closed_ || !channelAt(index))
        return nullptr;
    engine::TSCapture* device = openedDevice(settings_.Channels[config::ClampIndex(index, config::kMaxChannels)].Card);
    refusal = ListenRefusal::DeviceNotOpen;
    if (!device || device->Lost() || device->Stopped())
        return nullptr;
    auto tap = liveListeners_.Add(*device, channelAt(index)->Side());
    refusal = tap ? ListenRefusal::None : ListenRefusal::TooMany;
    return tap;
}

ChannelState RecordingSystem::ChannelStateOf(int index) const
{
    ChannelState s;
    const engine::TChannel* channel = channelAt(index);
    if (!channel)
        return s;
    const config::Tchannelentry& e = settings_.Channels[config::ClampIndex(index, config::kMaxChannels)];
    s.name = e.Name;
    s.device = e.Card;
    s.deviceName = activeCards_.NameAt(e.Card);
    s.side = channel->Side();
    s.mode = channel->RecordMode();
    s.status = channel->ShownStatus();
    s.switchedOn = channel->SwitchedOn();
    s.awaitingDevice = channel->AwaitingDevice();
    s.noAudio = channel->NoAudio();
    s.peak = channel->LastPeak();
    s.threshold = channel->Threshold();
    s.file = channel->OpenFile();
    return s;
}

} // namespace orva::system

namespace orva::system {

void RecordingSystem::SetDays(int days)
{
    settings_.Days = std::clamp(days, 0, 1095);
    settingsChanged();
}

bool RecordingSystem::SetArchive(const archive::ArchiveSettings& archive)
{
    if (const std::string problem = archive::ArchiveSettingsProblem(archive); !problem.empty())
        return refuse(problem);
    settings_.ArchiveDatabase = archive.database;
    settings_.ArchiveFolder = archive.folder;
    settings_.ArchiveRecorder = archive.recorder;
    settings_.ArchiveKeepLocalDays = archive.keepLocalDays;
    settingsChanged();
    return true;
}

void RecordingSystem::SetMinFreeMB(int megabytes)
{
    settings_.MinFreeMB = std::max(config::kMinFreeDefault, megabytes);
    settingsChanged();
}

void RecordingSystem::SetColumns(int columns)
{
    settings_.Columns = config::ColumnsClamped(columns);
    settingsChanged();
}

void RecordingSystem::SetAutostartRecording(bool on)
{
    settings_.Autostart = on;
    settingsChanged();
}

void RecordingSystem::SetStayOnTop(bool on)
{
    settings_.Stayontop = on;
    settingsChanged();
}

void RecordingSystem::SetStatusLogShown(bool on)
{
    settings_.Status = on;
    settingsChanged();
}

void RecordingSystem::SetToolbarShown(bool on)
{
    settings_.Toolbar = on;
    settingsChanged();
}

void RecordingSystem::SetMainWindowPlace(int left, int top, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    config::TConfig& c = settings_;
    if (c.WindowLeft == left && c.WindowTop == top && c.WindowWidth == width && c.WindowHeight == height)
        return;
    c.WindowLeft = left;
    c.WindowTop = top;
    c.WindowWidth = width;
    c.WindowHeight = height;
    settingsChanged();
}

bool RecordingSystem::SetPasswords(const PasswordSettings& passwords)
{
    std::string key = settings_.PasswordKey;
    if (passwords.key) {
        try {
            key = passwords.key->empty() ? std::string() : HashPassword(*passwords.key);
        } catch (const std::exception& e) {
            return refuse(std::string("The password cannot be set: ") + e.what());
        }
    }
    config::TConfig& c = settings_;
    c.PasswordKey = key;
    c.PasswordSettings = passwords.settings;
    c.PasswordBrowser = passwords.browser;
    c.PasswordExit = passwords.exit;
    settingsChanged();
    return true;
}

void RecordingSystem::SetPlaybackDevice(int index)
{
    settings_.PlaybackCard = index;
    settingsChanged();
}

void RecordingSystem::SetPlaybackVolume(int volume)
{
    settings_.PlaybackVolume = volume;
    settingsChanged();
}

std::string RecordingSystem::FolderProblem(const std::string& folder)
{
    namespace fs = std::filesystem;
    if (folder.empty())
        return "No folder was chosen.";
    std::error_code ec;
    fs::create_directories(fs::path(folder), ec);
    if (!fs::is_directory(fs::path(folder), ec))
        return "The folder " + folder + " cannot be created" + (ec ? ": " + ec.message() : std::string("."));
    // Writing is what recording needs, and permissions alone do not tell it (read-only
    // mounts, full disks, ACLs): a real file is made and removed.
    const fs::path probe = fs::path(folder) / ".orva-write-test";
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        out << "ORVA";
        out.flush();
        if (!out)
            return "The folder " + folder + " cannot be written.";
    }
    fs::remove(probe, ec);
    return {};
}

bool RecordingSystem::SetOutputFolder(const std::string& folder)
{
    const std::string problem = FolderProblem(folder);
    if (!problem.empty())
        return refuse(problem);
    settings_.OutputPath = folder;
    settingsChanged();
    return true;
}

bool RecordingSystem::SetWebSettings(const config::WebSettings& web)
{
    const std::string problem = config::WebSettingsProblem(web);
    if (!problem.empty())
        return refuse(problem);
    settings_.Web = web;
    settingsChanged();
    return true;
}

std::string RecordingSystem::ChannelEntryProblem(const config::Tchannelentry& entry, int index) const
{
    return config::ChannelEntryProblem(settings_, entry, index);
}

bool RecordingSystem::DeviceHasMixer(int k) const
{
    engine::TSCapture* capture = openedDevice(k);
    return capture && capture->Level().Available();
}

std::vector<std::string> RecordingSystem::DeviceLines(int k) const
{
    engine::TSCapture* capture = openedDevice(k);
    return capture ? capture->Level().Lines() : std::vector<std::string>{};
}

void RecordingSystem::SelectDeviceLine(int k, int line)
{
    if (engine::TSCapture* capture = openedDevice(k))
        capture->Level().SelectLine(line);
}

void RecordingSystem::SetMixerLine(int k, int line)
{
    if (k < 0 || k >= config::kMaxChannels)
        return;
    settings_.MixerLine[k] = line;
    settingsChanged();
}

int RecordingSystem::DeviceVolume(int k, int channelMode) const
{
    engine::TSCapture* capture = openedDevice(k);
    return capture ? capture->Level().Level(channelMode) : 0;
}

void RecordingSystem::SetDeviceVolume(int k, int channelMode, int volume)
{
    if (engine::TSCapture* capture = openedDevice(k))
        capture->Level().SetLevel(channelMode, volume);
}

bool RecordingSystem::DeviceLineVolumes(int k, int& left, int& right) const
{
    engine::TSCapture* capture = openedDevice(k);
    return capture && !capture->Level().Levels(left, right);
}

void RecordingSystem::UnmuteDevice(int k)
{
    if (engine::TSCapture* capture = openedDevice(k))
        capture->Level().Unmute();
}

} // namespace orva::system
