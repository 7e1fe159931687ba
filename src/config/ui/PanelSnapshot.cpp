/*
 * Copies the recorder's settings and channel entries at construction. On Restore, it pushes back
 * through the recorder's setters each group that differs from that copy. Restore runs four steps
 * in order: the recording format, the codecs, the window and folder options, then the channels.
 * Each step compares the record in force with the copy and calls a setter only on a difference, so
 * an unchanged group sends no command. ChannelRemoved must be called for each removal in between,
 * so that channels_ stays aligned by index with the list in force.
 */
#include "config/ui/PanelSnapshot.h"

#include "archive/ArchiveSettings.h"
#include "compress/Mp3Settings.h"
#include "config/OutputFormat.h"
#include "config/Splitting.h"
#include "system/RecordingSystem.h"

#include <tuple>

namespace orva::config::ui {

namespace {

// Tuples compare member by member, so one != covers the whole MP3 group. A field added to the
// group must be added here too, or a change to that field alone is not put back.
auto mp3Fields(const SettingsRecord& c)
{
    return std::make_tuple(c.Mode, c.VBRMax, c.Bitrate, c.AvgBitrate, c.VBRQuality, c.CRC);
}

// Same scheme for the three splitting fields, which travel together as one Splitting value.
auto splittingFields(const SettingsRecord& c)
{
    return std::make_tuple(c.SplitInterval, c.Overlap, c.TimeAlign);
}

} // namespace

PanelSnapshot::PanelSnapshot(system::RecordingSystem& recorder)
    : recorder_(recorder)
    , opened_(std::make_unique<const SettingsRecord>(recorder.Settings()))
{
    // Only the first ChannelCount entries of the Channels array are copied.
    for (int i = 0; i < recorder_.ChannelCount(); ++i)
        channels_.push_back(opened_->Channels[static_cast<size_t>(i)]);
}

void PanelSnapshot::ChannelRemoved(int index)
{
    // An index outside the list is ignored.
    if (index >= 0 && index < static_cast<int>(channels_.size()))
        channels_.erase(channels_.begin() + index);
}

void PanelSnapshot::Restore() const
{
    restoreRecording();
    restoreCodecs();
    restoreWindowsAndFolders();
    restoreChannels();
}

// The rate first: the formats and bitrates below are checked against the rate in force.
void PanelSnapshot::restoreRecording() const
{
    const SettingsRecord& was = *opened_;
    const SettingsRecord& now = recorder_.Settings();
    if (now.SamplingRate != was.SamplingRate)
        recorder_.SetSampleRate(SampleRateFromIndex(was.SamplingRate));
    if (now.Codec != was.Codec || now.Format != was.Format)
        recorder_.SetOutputFormat({static_cast<OutputCodec>(was.Codec), was.Format});
    if (splittingFields(now) != splittingFields(was))
        recorder_.SetSplitting(Splitting::From(was));
    if (now.Mask != was.Mask)
        recorder_.SetNamingRule(was.Mask);
}

void PanelSnapshot::restoreCodecs() const
{
    const SettingsRecord& was = *opened_;
    const SettingsRecord& now = recorder_.Settings();
    if (mp3Fields(now) != mp3Fields(was))
        recorder_.SetMp3Settings(compress::Mp3Settings::FromConfig(was));
    if (now.OpusBitrate != was.OpusBitrate || now.OpusComplexity != was.OpusComplexity)
        recorder_.SetOpusSettings({was.OpusBitrate, was.OpusComplexity});
    if (now.FlacLevel != was.FlacLevel)
        recorder_.SetFlacSettings({was.FlacLevel});
}

void PanelSnapshot::restoreWindowsAndFolders() const
{
    const SettingsRecord& was = *opened_;
    const SettingsRecord& now = recorder_.Settings();
    if (now.AGCEnabled != was.AGCEnabled)
        recorder_.SetGainControl(was.AGCEnabled);
    if (now.Stayontop != was.Stayontop)
        recorder_.SetStayOnTop(was.Stayontop);
    if (now.Columns != was.Columns)
        recorder_.SetColumns(was.Columns);
    if (now.OutputPath != was.OutputPath)
        recorder_.SetOutputFolder(was.OutputPath);
    if (!(now.Web == was.Web))
        recorder_.SetWebSettings(was.Web);
    if (!(archive::ArchiveSettingsOf(now) == archive::ArchiveSettingsOf(was)))
        recorder_.SetArchive(archive::ArchiveSettingsOf(was));
    // Each of the kMaxChannels mixer lines is compared and put back on its own.
    for (int k = 0; k < kMaxChannels; ++k)
        if (now.MixerLine[static_cast<size_t>(k)] != was.MixerLine[static_cast<size_t>(k)])
            recorder_.SetMixerLine(k, was.MixerLine[static_cast<size_t>(k)]);
}

// Channels added since go (the last first), those changed get their entries back.
void PanelSnapshot::restoreChannels() const
{
    const int kept = static_cast<int>(channels_.size());
    // Removing from the end downward keeps the indices of the channels still to go valid. Example:
    // with 3 kept and 5 in force, it removes index 4, then index 3.
    for (int i = recorder_.ChannelCount() - 1; i >= kept; --i)
        recorder_.RemoveChannel(i);
    // The second bound stops the loop when fewer channels are in force than were kept.
    for (int i = 0; i < kept && i < recorder_.ChannelCount(); ++i)
        if (!(recorder_.Settings().Channels[static_cast<size_t>(i)] == channels_[static_cast<size_t>(i)]))
            recorder_.ChangeChannel(i, channels_[static_cast<size_t>(i)]);
}

} // namespace orva::config::ui
