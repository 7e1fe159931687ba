#pragma once
#include "config/Config.h"

#include <string>
#include <vector>

namespace orva::config {

// Brings every number of a settings record that has a range into it, each to the nearest end
// (the MP3 bitrates into the list of the sample rate the record holds); a codec or an Opus or
// FLAC setting outside its range gets its default instead. Returns one line per
// value moved, naming the setting, the value read and the value used, for the log. Entries at
// and above Number belong to no channel and are left as they are.
std::vector<std::string> ClampToRanges(SettingsRecord& c);

} // namespace orva::config
