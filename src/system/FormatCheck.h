#pragma once
#include "config/Config.h"

#include <string>

namespace orva::system {

// The codec WAV format comes from format.dat as 531 raw bytes. A damaged or hand-made file
// would otherwise be taken as it is: every later compression would fail and the recordings
// made meanwhile would carry the bad format in their sidecars.

// Whether recordings at sampleRate (16-bit PCM, the format's own channel count) can be
// converted to the format, as the codec layer sees it.
bool FormatUsable(const config::FormatBlock& format, int sampleRate);

// Checks the loaded record's format at startup. An unusable one is logged, its file kept
// aside as format.dat.bad-<date>, and both the record and the file get the default format.
// Returns false when the format was replaced.
bool CheckLoadedFormat(config::SettingsRecord& record);

} // namespace orva::system
