// The previous version's named values (Settings.ini) as the import reads them.
#include "FuzzSupport.h"

#include "config/Config.h"
#include "config/SettingsFile.h"
#include "platform/NamedValueStore.h"

#include <string>

using namespace orva;

// Parses the input as named values and imports them over a default record. It then builds each
// channel's list line with an empty device list, stopping at record.Number or kMaxChannels,
// whichever is lower.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::QuietStart();
    const platform::NamedValueStore store =
        platform::NamedValueStore::Parse(std::string(reinterpret_cast<const char*>(data), size));
    config::SettingsRecord record;
    config::SetDefaults(record);
    config::ImportPreviousSettings(store, record);
    for (int i = 0; i < record.Number && i < config::kMaxChannels; ++i)
        (void)config::ChannelListLine(record, i, config::DeviceList{});
    return 0;
}
