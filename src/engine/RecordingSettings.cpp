/*
 * Copies from a settings record the fields a recording file opens with, taking the MP3 block from
 * SidecarRecord::EncoderBlockOf.
 */
#include "engine/RecordingSettings.h"

namespace orva::engine {

RecordingSettings RecordingSettings::From(const config::SettingsRecord& c)
{
    RecordingSettings s;
    s.splitInterval = c.SplitInterval;
    s.overlapSeconds = c.Overlap;
    s.timeAlign = c.TimeAlign;
    s.mask = c.Mask;
    s.dataFolder = c.DataFolder;
    s.codec = c.Codec;
    s.format = c.Format;
    s.mp3 = SidecarRecord::EncoderBlockOf(c);
    return s;
}

} // namespace orva::engine
