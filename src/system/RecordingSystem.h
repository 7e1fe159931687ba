#pragma once
#include "common/ChannelTypes.h"
#include "config/Config.h"
#include "system/ChannelState.h"
#include "system/LiveListeners.h"
#include "system/RecorderChannels.h"
#include "system/RecorderDevices.h"
#include "system/RecorderSchedule.h"
#include "system/RecorderSettings.h"
#include "system/RecordingServices.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orva::platform {
class SoundServices;
}
namespace orva::engine {
class LiveTap;
class Channel;
class DeviceCapture;
} // namespace orva::engine
namespace orva::scheduler {
struct ScheduleEntry;
} // namespace orva::scheduler

namespace orva::system {

// The running recorder, whatever shows it: the capture devices, the channels, the
// compression queue and the cleanup thread, brought up in one fixed order by Startup and
// taken down by Close. The main window, the headless runner and every later caller
// (scheduler, control panel, command line) change it only through the commands below and
// learn of it through the event sink (common/EventSink.h) and ChannelStateOf.
//
// A façade: each command goes to the part that owns what it changes, and the façade keeps
// only what ties them together (the startup and close order, saving and telling a change).
// The parts, each on the owner thread unless its header says otherwise:
//   RecorderSettings   the settings record, its checks, loading, reloading and saving
//   RecorderDevices    the capture devices, their source controls and the device watch
//   RecorderChannels   the channel list, switching channels, their states and peaks
//   RecorderSchedule   the daily schedule and its timer
//   LiveListeners      the taps of live listening
//   RecordingServices  the writer, the compression queue, the cleanup and the archive
//
// Commands run on the owner thread (the one that called Startup). They report a failure
// the way the user sees it (log line and error box) and never throw.
//
// The settings are the recorder's own: windows read them and change them only through the
// commands below. Once the recorder has started, a command that changes a setting keeps it
// at once (config.xml, or scheduler.xml for the schedule) and reports SettingsChanged through
// the event sink; a value it cannot take is refused with the reason in an error box, and
// nothing changes.
class RecordingSystem {
public:
    // sound: the sound layer to use; nullptr connects to PulseAudio.
    // clock: the recorder's one clock, handed to every part that reads time; it outlives the
    // recorder and every thread it starts. sound: nullptr connects to PulseAudio.
    explicit RecordingSystem(const platform::Clock& clock, platform::SoundServices* sound = nullptr);
    const platform::Clock& Clock() const { return clock_; }
    // The sound layer the recorder records from; the player plays through the same one.
    platform::SoundServices& SoundLayer() const { return *sound_; }
    ~RecordingSystem();
    RecordingSystem(const RecordingSystem&) = delete;
    RecordingSystem& operator=(const RecordingSystem&) = delete;

    // The startup sequence. Throws std::runtime_error with "Failed to create channel" or
    // "Failed to arrange channels" when those steps fail; the caller shows it.
    void Startup();
    // The orderly close. Safe to call more than once; later calls do nothing.
    void Close();
    // Whether Close has run: nothing may be changed any more.
    bool Closed() const { return closed_; }

    // Reads config.xml, format.dat and scheduler.xml again and applies what changed (see
    // system/SettingsReload.h): channels whose entries did not change keep recording. False,
    // with the settings in force unchanged, when the files cannot be read; the reason is
    // logged.
    bool ReloadSettings();

    // False when startup stopped at the no-devices step: nothing can record.
    bool DevicesAvailable() const { return devices_.Available(); }
    // False when there are channels and the device of every one of them is missing.
    bool AnyChannelCanRecord() const;

    // Switching channels on and off. True when the channel is on (or off) afterwards.
    bool StartChannel(int index);
    bool StopChannel(int index);
    void StartAll();
    void StopAll();

    // The channel list. A new or changed entry takes effect at once on the running channel
    // (a changed side or device closes its open file first); a removed channel is stopped and
    // its file handed on. Each keeps the list in config.xml at once and reports
    // ChannelsChanged. False (with a log line and an error box) when the entry cannot be
    // used: the list is full, or its device is not open.
    bool AddChannel(const config::ChannelEntry& entry);
    bool ChangeChannel(int index, const config::ChannelEntry& entry);
    bool RemoveChannel(int index);

    // The settings in force, for the windows on the owner thread: read-only, and changed only
    // by the commands below.
    const config::SettingsRecord& Settings() const;

    // Settings that act on the running recorder at once.
    void SetGainControl(bool on);
    // A new sample rate in Hz, one of config::kSampleRates: every device is reopened at it and
    // its channels go on recording into new files at the new rate. A codec format is made for
    // one rate: it starts over as plain PCM at the new rate. The MP3 settings keep their mode
    // and bitrates when the new rate's list has those bitrates; otherwise they start over as
    // constant bitrate at the first bitrate of the new rate's list.
    bool SetSampleRate(int hertz);
    // What finished recordings are compressed to: codec WAV in the given format, MP3, Ogg Opus
    // or FLAC.
    // Read when a recording opens, so the next recordings follow it. Refused when the codec is
    // unknown, or WAV is chosen in a format that recordings at the current rate cannot be
    // converted to.
    bool SetOutputFormat(const config::OutputFormat& format) { return settings_.SetOutputFormat(format); }
    std::string OutputFormatProblem(const config::OutputFormat& format) const
    {
        return settings_.OutputFormatProblem(format);
    }
    // Refused when the mode is unknown, or a bitrate the mode uses lies outside the list of the
    // current rate (or the quality outside 0..8); the values the mode does not use are kept
    // as they are.
    bool SetMp3Settings(const compress::Mp3Settings& mp3) { return settings_.SetMp3Settings(mp3); }
    static std::string Mp3Problem(const compress::Mp3Settings& mp3, int sampleRate)
    {
        return RecorderSettings::Mp3Problem(mp3, sampleRate);
    }
    // The same bitrates as positions in another rate's list; -1 where that list lacks one.
    static compress::Mp3Settings Mp3SettingsAtRate(compress::Mp3Settings mp3, int fromRate, int toRate);
    // Refused when the bitrate (kbit/s per channel) or the complexity lies outside what the
    // encoder takes; the next recordings follow them.
    bool SetOpusSettings(const config::OpusSettings& opus) { return settings_.SetOpusSettings(opus); }
    static std::string OpusProblem(const config::OpusSettings& opus) { return RecorderSettings::OpusProblem(opus); }
    // Refused when the level lies outside 0..8.
    bool SetFlacSettings(const config::FlacSettings& flac) { return settings_.SetFlacSettings(flac); }
    // Refused when the interval is not one of config::kSplitMinutes. The overlap has no bound:
    // none at all when it is zero or less.
    bool SetSplitting(const config::Splitting& splitting) { return settings_.SetSplitting(splitting); }
    void SetNamingRule(const std::string& mask) { settings_.SetNamingRule(mask); }

    // The control panel's settings without a cached copy anywhere: stored for the next reader.
    // Days is kept within 0..1095; Columns (1..4) is the main window's business to show.
    void SetDays(int days) { settings_.SetDays(days); }
    // Free space the cleanup keeps on each recording disk, in MB: 0 off, below 0 the default.
    void SetMinFreeMB(int megabytes) { settings_.SetMinFreeMB(megabytes); }
    void SetColumns(int columns) { settings_.SetColumns(columns); }
    void SetAutostartRecording(bool on) { settings_.SetAutostartRecording(on); }
    // What the windows show and guard, kept with the other settings.
    void SetStayOnTop(bool on) { settings_.SetStayOnTop(on); }
    void SetStatusLogShown(bool on) { settings_.SetStatusLogShown(on); }
    void SetToolbarShown(bool on) { settings_.SetToolbarShown(on); }
    // Where the user put the main window, for the next start; ignored without a size.
    void SetMainWindowPlace(int left, int top, int width, int height)
    {
        settings_.SetMainWindowPlace(left, top, width, height);
    }
    // False, with nothing changed and the reason in an error box, when the password cannot
    // be hashed.
    bool SetPasswords(const PasswordSettings& passwords) { return settings_.SetPasswords(passwords); }
    void SetPlaybackDevice(int index) { settings_.SetPlaybackDevice(index); }
    // The shared archive of many recorders (archive/ArchiveSettings.h). Refused when the
    // settings cannot be used (archive::ArchiveSettingsProblem).
    bool SetArchive(const archive::ArchiveSettings& archive) { return settings_.SetArchive(archive); }
    void SetPlaybackVolume(int volume) { settings_.SetPlaybackVolume(volume); }
    // A new default output folder. Refused (false, with the reason in an error box) when the
    // folder cannot be created or written: better told now than at the first recording.
    // Channel entries keep their own folders.
    bool SetOutputFolder(const std::string& folder) { return settings_.SetOutputFolder(folder); }
    // Where the web console listens (config/WebSettingsCheck.h says what is refused). The
    // console follows at the next SettingsChanged.
    bool SetWebSettings(const config::WebSettings& web) { return settings_.SetWebSettings(web); }

    // Why a folder cannot take recordings (created if missing, then a file written and
    // removed in it); empty when it can.
    static std::string FolderProblem(const std::string& folder) { return RecorderSettings::FolderProblem(folder); }

    // Why an entry cannot be stored at position index (ChannelCount() for a new channel) of
    // the channel list in force (config/ChannelEntryCheck.h). Empty when it can.
    std::string ChannelEntryProblem(const config::ChannelEntry& entry, int index) const;

    // The mixer of opened device k, for the channel dialog: nothing (false, 0, empty) when
    // the device is not open or has no mixer. Each acts on the device at once.
    bool DeviceHasMixer(int k) const { return devices_.HasMixer(k); }
    std::vector<std::string> DeviceLines(int k) const { return devices_.Lines(k); }
    // Makes line the device's recording source at once (the dialog's line list).
    void SelectDeviceLine(int k, int line) { devices_.SelectLine(k, line); }
    // Stores the line as the device's MixerLine, the one it records from after a restart.
    void SetMixerLine(int k, int line) { settings_.SetMixerLine(k, line); }
    int DeviceVolume(int k, int channelMode) const { return devices_.Volume(k, channelMode); }
    void SetDeviceVolume(int k, int channelMode, int volume) { devices_.SetVolume(k, channelMode, volume); }
    bool DeviceLineVolumes(int k, int& left, int& right) const { return devices_.LineVolumes(k, left, right); }
    void UnmuteDevice(int k) { devices_.Unmute(k); }

    int ChannelCount() const { return channels_.Count(); }
    ChannelState ChannelStateOf(int index) const;
    int DeviceCount() const { return devices_.Count(); }
    // The name of opened device k (its sound-server description); empty when there is none.
    std::string DeviceName(int k) const { return devices_.Name(k); }
    // The same for log lines, which name every device: "device <k>" when it has no name.
    std::string DeviceLogName(int k) const;
    // The opened devices by index (a missing one holds its place under its saved id).
    const config::DeviceList& ActiveDevices() const { return devices_.Active(); }
    // Whether device k is connected now (the server lists it); a missing one keeps its index.
    bool DevicePresent(int k) const { return devices_.Present(k); }
    // The server's device list changed: devices plugged in since the start take the next free
    // indexes (opened, ready for a channel), those unplugged are marked missing, and the sink
    // hears DevicesChanged() when anything changed. Owner thread; the device watch calls it.
    void RefreshDevices();

    // The daily schedule, kept in scheduler.xml at every change. Scheduled starts and stops
    // switch channels like a click on their panels, without asking for a password: nobody
    // is there at 03:00 to type it. A channel already in the wanted state is left alone.
    int ScheduleCount() const { return schedule_.Count(); }
    scheduler::ScheduleEntry ScheduleAt(int index) const;
    // Refused when the channel does not exist, a time is not a time of day (0 <= t < 1), the
    // start equals the stop or no weekday is chosen.
    bool AddSchedule(const scheduler::ScheduleEntry& entry) { return schedule_.Add(entry); }
    bool EditSchedule(int index, const scheduler::ScheduleEntry& entry) { return schedule_.Edit(index, entry); }
    std::string ScheduleEntryProblem(const scheduler::ScheduleEntry& entry) const
    {
        return schedule_.EntryProblem(entry);
    }
    void DeleteSchedule(int index) { schedule_.Delete(index); }
    // The whole list at once (and the switch, when given), saved once: the reason when an
    // entry is refused, then nothing changes.
    std::string ReplaceSchedule(const std::vector<scheduler::ScheduleEntry>& entries, std::optional<bool> enabled)
    {
        return schedule_.Replace(entries, enabled);
    }
    void SetSchedulerEnabled(bool on) { schedule_.SetEnabled(on); }
    bool SchedulerEnabled() const { return schedule_.Enabled(); }

    // A switched-on channel records from device k.
    bool RecordsFrom(int k) const;
    // Starts opened device k (nothing when it runs already or does not exist).
    void StartRequiredCard(int k);
    // Stops every opened device that no configured channel uses.
    void StopUnneededCard();

    // One round of the watch that brings back devices that went away and restarts their
    // channels. Over the sound server the recorder runs it by itself twice a second; over a
    // sound layer given by the caller (tests, in simulated time) the caller runs it.
    void WatchDevices();

    // Live listening: a tap on channel index's device, for the side the channel records, that
    // hears whatever the device captures whether or not the channel is switched on. Nothing,
    // with why in refusal, when there is no such channel, its device is not capturing now or
    // LiveListeners::kMax listen already. The caller's thread reads the tap and lets go of it
    // when done; ReapListeners (or the next ListenTo) then frees it.
    std::shared_ptr<engine::LiveTap> ListenTo(int index, ListenRefusal& refusal);
    void ReapListeners() { liveListeners_.Reap(); }

    // Someone watches a level meter (a window showing channel panels, a console page listening
    // to the events, a live listener) for as long as the watch is held: capture then hands over
    // audio often enough for a smooth meter, and seldom while nobody watches. Any thread; the
    // watch may outlive the recorder.
    engine::MeterWatchers::Watch WatchMeters() const { return devices_.WatchMeters(); }

    // For tests and benches only, which look below the commands; the recorder itself and
    // what it owns (the device watch) never use them.
    engine::DeviceCapture* Capture(int k) const;
    engine::Channel* Channel(int i) const;

private:
    // The reload applies the stored values as the file gives them, without the commands' checks.
    friend class SettingsReload;
    // The record the commands change, for the reload.
    config::SettingsRecord& settings() { return settings_.Record(); }
    void applySampleRate(int rateIndex);
    void applyMp3Settings(const compress::Mp3Settings& mp3) { settings_.ApplyMp3Settings(mp3); }
    void settingsChanged();
    void channelsChanged();
    void publishSettings();
    void saveSettings() { settings_.Save(devices_.Active()); }
    void startChannels();
    void scheduledSwitch(int channel, bool start);
    void closeRecordings();

    const platform::Clock& clock_;
    std::unique_ptr<platform::SoundServices> ownSound_;
    platform::SoundServices* sound_ = nullptr; // ownSound_ or the caller's
    // The settings in force. Owner thread only: the threads that act on them get values
    // (publishSettings), never this record.
    RecorderSettings settings_;
    RecordingServices services_;
    RecorderDevices devices_;
    // After the devices, so that it goes first: its taps hang on their channel lists.
    LiveListeners liveListeners_;
    RecorderChannels channels_;
    RecorderSchedule schedule_;
    bool started_ = false;
    bool reloading_ = false;
    bool closed_ = false;
};

} // namespace orva::system
