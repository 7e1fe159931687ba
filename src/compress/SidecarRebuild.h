#pragma once
#include "engine/Sidecar.h"

#include <optional>
#include <string>
#include <vector>

namespace orva::config {
struct SettingsRecord;
}

namespace orva::compress {

// A sidecar that a crash or a disk fault damaged (cut short, or its status overwritten with a
// value that means nothing) would otherwise hide its recording for good: the queue, the
// cleanup and the browser all go by the sidecar. The recording is found again by the
// sidecar's own name, which is the audio file's, in the folders recordings are written to,
// and a new record is made from what the audio file and its name say:
// - a PCM WAV file is taken as cut off while recording (status 1), so that the crash
//   recovery repairs its header and queues it like any other interrupted recording;
// - an MP3 or codec WAV file was compressed already (status 3);
// - the start comes from the file name when the naming rule made it and holds the date,
//   otherwise from the file's last change less its length; the channel name from the
//   name's %name% part, otherwise from the file name itself;
// - the output kind, format and MP3 settings are those of the settings given.

// Whether a sidecar file is damaged in the way a rebuild repairs: shorter than a record, or
// holding a status outside 1 to 4.
bool SidecarDamaged(const std::string& sidecarPath);

// The rebuilt record, or nothing when no audio file of that name is in any of the folders.
std::optional<engine::SidecarRecord> RebuildSidecarRecord(const std::string& sidecarPath,
                                                          const std::vector<std::string>& audioFolders,
                                                          const config::SettingsRecord& settings);

// The folders recordings are written to: the output folder and every channel's own.
std::vector<std::string> RecordingFolders(const config::SettingsRecord& settings);

} // namespace orva::compress
