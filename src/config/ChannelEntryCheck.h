#pragma once
#include "config/Config.h"

#include <string>

namespace orva::config {

// Why an entry cannot be stored at position index of the settings' channel list (the channel
// count for a new channel): an empty name, a name another channel has (ASCII letters compared
// without case), a name the naming rule turns into no usable file name, or one whose files
// would have the same names as another channel's in the same folder. Empty when it can.
std::string ChannelEntryProblem(const SettingsRecord& settings, const ChannelEntry& entry, int index);

} // namespace orva::config
