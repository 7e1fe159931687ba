// format.dat, the codec WAV format block, read with the settings and checked against the codecs.
#include "FuzzSupport.h"

#include "compress/FormatDescription.h"
#include "config/Config.h"
#include "config/SettingsFile.h"
#include "system/FormatCheck.h"

using namespace orva;

// Writes a default config.xml into the fuzz folder once, then for each input puts the bytes in
// format.dat and reads the settings from that folder, ending the input on a settings error. The
// format read is checked at 8000 and 44100 Hz and passed to updateformatstring, with any standard
// exception ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::QuietStart();
    static const bool settingsWritten = [] {
        config::SettingsRecord r;
        config::SetDefaults(r);
        r.BaseFolder = fuzz::Folder();
        config::WriteSettingsFile(r);
        return true;
    }();
    (void)settingsWritten;
    fuzz::PutFile("format.dat", data, size);
    config::SettingsRecord record;
    config::SetDefaults(record);
    try {
        config::ReadSettingsFile(fuzz::Folder(), record);
    } catch (const config::SettingsFileError&) {
        return 0;
    }
    (void)system::FormatUsable(record.Format, 8000);
    (void)system::FormatUsable(record.Format, 44100);
    try {
        (void)compress::updateformatstring(record);
    } catch (const std::exception&) {
    }
    return 0;
}
