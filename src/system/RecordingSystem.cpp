#include "system/RecordingSystem.h"

#include "common/EventLog.h"
#include "common/EventSink.h"
#include "compress/Mp3Settings.h"
#include "config/ChannelEntryCheck.h"
#include "engine/Channel.h"
#include "engine/DeviceCapture.h"
#include "platform/sound/PulseSoundServices.h"
#include "platform/sound/SoundLog.h"
#include "scheduler/Scheduler.h"
#include "system/SettingsReload.h"

#include <stdexcept>

namespace orva::system {

using common::Sink;
using common::WriteLog;

RecordingSystem::RecordingSystem(const platform::Clock& clock, platform::SoundServices* sound)
    : clock_(clock)
    , ownSound_(sound ? nullptr : std::make_unique<platform::PulseSoundServices>(clock))
    , sound_(sound ? sound : ownSound_.get())
    , settings_([this] { settingsChanged(); })
    , services_(clock)
    , devices_(*sound_, clock, settings_.Get())
    , channels_(settings_, devices_, services_, clock)
    , schedule_(settings_, clock,
                {[this] { return ChannelCount(); },
                 [this](int channel, bool start) { scheduledSwitch(channel, start); },
                 [this] { return closed_ || reloading_; }})
{
    // Holes and overruns that the sound server reports belong in the event log.
    platform::SetSoundLogger([](const std::string& line) { WriteLog(line); });
}

RecordingSystem::~RecordingSystem()
{
    // Nothing may bring a device back while the recorder is taken down.
    devices_.StopWatch();
    // No scheduled event may reach a channel that is going away.
    schedule_.Stop();
    // No device may feed a channel that is going away (after an orderly close the lists are
    // empty already). Each channel then closes a file still open and hands it to the queue,
    // and the queue aborts what is running and saves its lists.
    liveListeners_.Clear();
    devices_.DetachAllChannels();
    closeRecordings();
    services_.StopCleanup();
    devices_.Free();
    platform::SetSoundLogger(nullptr);
}

// The startup order: the settings, the cleanup and the archive (which may work while the
// devices are missing), the devices, the writer, the queue with the files a crash left, the
// channels, the queue's saved list, the schedule and the device watch.
void RecordingSystem::Startup()
{
    WriteLog("ORVA System Initialization...");
    settings_.Load();
    publishSettings();
    started_ = true;
    Sink().SettingsLoaded();
    services_.StartArchiveAndCleanup(settings_.Get());
    devices_.SetAvailable(devices_.Enumerate());
    if (!devices_.Available())
        return;
    services_.StartWriter();
    devices_.OpenAll();
    services_.CreateQueue(settings_.Get());
    try {
        startChannels();
    } catch (...) {
        // The queue saves its list when it goes; without the saved list loaded first, a
        // failed channel would erase every file still waiting from the last run.
        services_.LoadQueue();
        throw;
    }
    services_.LoadQueue();
    schedule_.Load();
    devices_.StartWatch(*this, channels_.All(), ownSound_ != nullptr);
}

void RecordingSystem::startChannels()
{
    config::SettingsRecord& c = settings_.Record();
    c.Number = std::clamp(c.Number, 0, config::kMaxChannels);
    channels_.CreateAll();
    try {
        Sink().ChannelsChanged();
        StopUnneededCard();
    } catch (const std::exception& e) {
        WriteLog(std::string("Failed to arrange channels: ") + e.what());
        throw std::runtime_error("Failed to arrange channels");
    }
    WriteLog("ORVA System Activated.");
    if (c.Autostart)
        StartAll();
    if (!AnyChannelCanRecord())
        WriteLog("No channel can record: the devices of all channels are missing.");
}

// The close order: nothing brings a device back, the cleanup ends, no scheduled event and no
// audio reaches a channel, the recordings close into the queue, the settings are saved with
// the devices' ids, the devices and then the archive (which the cleanup asked) go.
void RecordingSystem::Close()
{
    if (closed_)
        return;
    closed_ = true;
    devices_.StopWatch();
    services_.StopCleanup();
    schedule_.SaveAndStop();
    liveListeners_.Clear();
    devices_.DetachAllChannels();
    closeRecordings();
    saveSettings();
    devices_.Free();
    services_.StopArchive();
    WriteLog("ORVA Closed.");
}

// The files still open are closed and listed in the saved queue before the close is logged:
// the queue takes them without starting a compression that the close would cut off, stops
// the one in progress (its recording stays waiting, with its PCM file), and saves its lists
// while the log can still tell of a failure.
void RecordingSystem::closeRecordings()
{
    services_.BeginQueueShutdown();
    channels_.Clear();
    services_.EndFileWork();
}

const config::SettingsRecord& RecordingSystem::Settings() const
{
    return settings_.Get();
}

void RecordingSystem::publishSettings()
{
    // After the close the threads are gone; a window that is closing late has nothing to tell.
    if (!closed_)
        services_.Publish(settings_.Get());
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

bool RecordingSystem::ReloadSettings()
{
    if (closed_)
        return false;
    WriteLog("Reloading settings...");
    bool hashed = false;
    const std::optional<config::SettingsRecord> fresh = settings_.ReadAgain(hashed);
    if (!fresh)
        return false;
    reloading_ = true;
    SettingsReload(*this).Apply(*fresh);
    reloading_ = false;
    publishSettings();
    if (hashed)
        saveSettings();
    schedule_.Reload();
    WriteLog("Settings reloaded.");
    return true;
}

bool RecordingSystem::AnyChannelCanRecord() const
{
    return channels_.AnyCanRecord();
}

void RecordingSystem::RefreshDevices()
{
    if (!devices_.Available() || closed_)
        return;
    if (!devices_.Refresh())
        return;
    StopUnneededCard();
    Sink().DevicesChanged();
}

void RecordingSystem::WatchDevices()
{
    if (!closed_)
        devices_.Watch();
}

std::string RecordingSystem::DeviceLogName(int k) const
{
    return devices_.LogName(k);
}

void RecordingSystem::StartRequiredCard(int k)
{
    devices_.StartRequired(k);
}

void RecordingSystem::StopUnneededCard()
{
    devices_.StopUnneeded();
}

bool RecordingSystem::RecordsFrom(int k) const
{
    return channels_.RecordsFrom(k);
}

engine::DeviceCapture* RecordingSystem::Capture(int k) const
{
    return devices_.Opened(k);
}

engine::Channel* RecordingSystem::Channel(int i) const
{
    return channels_.At(i);
}

bool RecordingSystem::StartChannel(int index)
{
    return !closed_ && channels_.Start(index);
}

bool RecordingSystem::StopChannel(int index)
{
    return channels_.Stop(index);
}

void RecordingSystem::StartAll()
{
    channels_.StartAll();
}

void RecordingSystem::StopAll()
{
    channels_.StopAll();
}

bool RecordingSystem::AddChannel(const config::ChannelEntry& entry)
{
    if (!channels_.Add(entry))
        return false;
    channelsChanged();
    return true;
}

bool RecordingSystem::ChangeChannel(int index, const config::ChannelEntry& entry)
{
    if (!channels_.Change(index, entry))
        return false;
    channelsChanged();
    return true;
}

bool RecordingSystem::RemoveChannel(int index)
{
    const engine::Channel* channel = channels_.At(index);
    if (!channel)
        return false;
    const std::string name = channel->Name();
    channels_.Remove(index);
    schedule_.ChannelRemoved(index);
    StopUnneededCard();
    WriteLog("Channel removed: " + name);
    channelsChanged();
    return true;
}

ChannelState RecordingSystem::ChannelStateOf(int index) const
{
    return channels_.StateOf(index);
}

std::string RecordingSystem::ChannelEntryProblem(const config::ChannelEntry& entry, int index) const
{
    return config::ChannelEntryProblem(settings_.Get(), entry, index);
}

std::shared_ptr<engine::LiveTap> RecordingSystem::ListenTo(int index, ListenRefusal& refusal)
{
    refusal = ListenRefusal::NoChannel;
    if (closed_ || !channels_.At(index))
        return nullptr;
    const int card = settings_.Get().Channels[config::ClampIndex(index, config::kMaxChannels)].Card;
    engine::DeviceCapture* device = devices_.Opened(card);
    refusal = ListenRefusal::DeviceNotOpen;
    if (!device || device->Lost() || device->Stopped())
        return nullptr;
    auto tap = liveListeners_.Add(*device, channels_.At(index)->Side(), devices_.WatchMeters());
    refusal = tap ? ListenRefusal::None : ListenRefusal::TooMany;
    return tap;
}

void RecordingSystem::scheduledSwitch(int channel, bool start)
{
    engine::Channel* ch = channels_.At(channel);
    if (!ch)
        throw std::out_of_range("no channel " + std::to_string(channel));
    if (ch->SwitchedOn() == start)
        return;
    start ? StartChannel(channel) : StopChannel(channel);
}

void RecordingSystem::SetGainControl(bool on)
{
    devices_.SetGainControl(on);
    settings_.SetGainControl(on);
}

bool RecordingSystem::SetSampleRate(int hertz)
{
    const int rateIndex = settings_.PrepareSampleRate(hertz);
    if (rateIndex < 0)
        return false;
    // Before the devices reopen: the first files at the new rate take the new format.
    publishSettings();
    applySampleRate(rateIndex);
    settingsChanged();
    return true;
}

void RecordingSystem::applySampleRate(int rateIndex)
{
    settings_.Record().SamplingRate = rateIndex;
    devices_.Reopen(config::SampleRateFromIndex(rateIndex));
}

compress::Mp3Settings RecordingSystem::Mp3SettingsAtRate(compress::Mp3Settings mp3, int fromRate, int toRate)
{
    return RecorderSettings::Mp3SettingsAtRate(mp3, fromRate, toRate);
}

scheduler::ScheduleEntry RecordingSystem::ScheduleAt(int index) const
{
    return schedule_.At(index);
}

} // namespace orva::system
