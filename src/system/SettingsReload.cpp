#include "system/SettingsReload.h"

#include "common/EventLog.h"
#include "compress/Mp3Settings.h"
#include "system/RecordingSystem.h"

#include <algorithm>

namespace orva::system {

using common::WriteLog;

SettingsReload::ChannelDiff SettingsReload::Compare(const config::SettingsRecord& running,
                                                    const config::SettingsRecord& fresh)
{
    ChannelDiff diff;
    const int before = config::NumberClamped(running.Number);
    const int after = config::NumberClamped(fresh.Number);
    for (int i = 0; i < std::min(before, after); ++i)
        if (!(running.Channels[i] == fresh.Channels[i]))
            diff.changed.push_back(i);
    for (int i = before; i < after; ++i)
        diff.added.push_back(i);
    for (int i = before - 1; i >= after; --i)
        diff.removed.push_back(i);
    return diff;
}

void SettingsReload::Apply(const config::SettingsRecord& fresh)
{
    applyDevices(fresh);
    applyRecordingSettings(fresh);
    applyChannels(fresh);
    keepTheRest(fresh);
}

void SettingsReload::applyDevices(const config::SettingsRecord& fresh)
{
    const config::SettingsRecord& now = recorder_.settings();
    if (fresh.AGCEnabled != now.AGCEnabled)
        recorder_.SetGainControl(fresh.AGCEnabled);
    for (int k = 0; k < recorder_.DeviceCount(); ++k) {
        if (fresh.MixerLine[k] == now.MixerLine[k])
            continue;
        recorder_.SetMixerLine(k, fresh.MixerLine[k]);
        recorder_.SelectDeviceLine(k, fresh.MixerLine[k]);
    }
    if (fresh.SamplingRate != now.SamplingRate) {
        WriteLog("New sample rate: " + std::to_string(config::SampleRateFromIndex(fresh.SamplingRate)) + " Hz");
        recorder_.applySampleRate(fresh.SamplingRate);
    }
}

// Read when a recording opens: the next files follow them, the open ones are left alone.
// The codec and the splitting are taken as the file stores them (moved into their ranges), like
// the MP3 group; the next files get them when the reload publishes the settings.
void SettingsReload::applyRecordingSettings(const config::SettingsRecord& fresh)
{
    config::SettingsRecord& c = recorder_.settings();
    c.Codec = fresh.Codec;
    c.OpusBitrate = fresh.OpusBitrate;
    c.OpusComplexity = fresh.OpusComplexity;
    c.FlacLevel = fresh.FlacLevel;
    c.Format = fresh.Format;
    c.SplitInterval = fresh.SplitInterval;
    c.Overlap = fresh.Overlap;
    c.TimeAlign = fresh.TimeAlign;
    recorder_.applyMp3Settings(compress::Mp3Settings::FromConfig(fresh));
    recorder_.SetNamingRule(fresh.Mask);
    if (fresh.OutputPath != recorder_.settings().OutputPath)
        recorder_.SetOutputFolder(fresh.OutputPath);
    recorder_.SetDays(fresh.Days);
    recorder_.SetColumns(fresh.Columns);
    recorder_.SetAutostartRecording(fresh.Autostart);
}

void SettingsReload::restartChannel(int index, const config::ChannelEntry& entry)
{
    const bool wasOn = recorder_.ChannelStateOf(index).switchedOn;
    if (wasOn)
        recorder_.StopChannel(index);
    if (!recorder_.ChangeChannel(index, entry))
        return; // refused with its message; the channel keeps its old entry
    WriteLog("Channel " + entry.Name + " restarted with new settings.");
    if (wasOn)
        recorder_.StartChannel(index);
}

void SettingsReload::applyChannels(const config::SettingsRecord& fresh)
{
    const ChannelDiff diff = Compare(recorder_.settings(), fresh);
    for (int i : diff.removed) {
        const std::string name = recorder_.ChannelStateOf(i).name;
        if (recorder_.RemoveChannel(i))
            WriteLog("Channel " + name + " removed.");
    }
    for (int i : diff.changed)
        restartChannel(i, fresh.Channels[i]);
    for (int i : diff.added) {
        // A refused entry leaves a gap no later entry may fill out of place.
        if (!recorder_.AddChannel(fresh.Channels[i]))
            break;
        WriteLog("Channel " + fresh.Channels[i].Name + " added.");
        if (fresh.Autostart)
            recorder_.StartChannel(recorder_.ChannelCount() - 1);
    }
}

// Settings only windows read (passwords, toolbar, playback) are taken as they are, so the
// close saves what the file now says.
void SettingsReload::keepTheRest(const config::SettingsRecord& fresh)
{
    config::SettingsRecord& c = recorder_.settings();
    c.PasswordKey = fresh.PasswordKey;
    c.PasswordSettings = fresh.PasswordSettings;
    c.PasswordBrowser = fresh.PasswordBrowser;
    c.PasswordExit = fresh.PasswordExit;
    c.Status = fresh.Status;
    c.Toolbar = fresh.Toolbar;
    c.Stayontop = fresh.Stayontop;
    c.PlaybackCard = fresh.PlaybackCard;
    c.PlaybackVolume = fresh.PlaybackVolume;
    // The web console follows it when told the settings changed, and checks it then.
    c.Web = fresh.Web;
    c.WindowLeft = fresh.WindowLeft;
    c.WindowTop = fresh.WindowTop;
    c.WindowWidth = fresh.WindowWidth;
    c.WindowHeight = fresh.WindowHeight;
}

} // namespace orva::system
