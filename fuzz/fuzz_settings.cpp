// config.xml as the settings reader takes it, beside a valid format.dat.
#include "FuzzSupport.h"

#include "config/Config.h"
#include "config/SettingsFile.h"

using namespace orva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::QuietStart();
    static const bool formatWritten = [] {
        config::SettingsRecord r;
        config::SetDefaults(r);
        r.BaseFolder = fuzz::Folder();
        config::WriteFormatFile(r);
        return true;
    }();
    (void)formatWritten;
    fuzz::PutFile("config.xml", data, size);
    config::SettingsRecord record;
    config::SetDefaults(record);
    try {
        config::ReadSettingsFile(fuzz::Folder(), record);
        // What the program does with the values next: list the channels.
        for (int i = 0; i < record.Number && i < config::kMaxChannels; ++i)
            (void)config::ChannelListLine(record, i, config::DeviceList{});
    } catch (const config::SettingsFileError&) {
    }
    return 0;
}
