#pragma once
#include "config/Config.h"

#include <stdexcept>
#include <string>

namespace orva::platform {
class NamedValueStore;
}

namespace orva::config {

// The settings record on disk: config.xml (every stored field but the format block) and
// format.dat (the 531 raw bytes of Format), both in BaseFolder; or, on a machine that has
// neither yet, the values the previous version of the program left in its named-value store.

inline constexpr const char* kSettingsErrorCaption = "Initialization Error";
inline constexpr const char* kSettingsCorruptText = "Configuration file corrupted. ORVA will load default settings.";

// A settings file that cannot be read as a whole; the text says what was wrong.
class SettingsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Derives and creates the program's folders, sets the defaults, then fills the record from
// the two files, or from the previous version when they are not both there. A broken file
// is reported in a message box and leaves every stored field at its default. Called once at
// startup on a fresh record.
void LoadSettings(SettingsRecord& record);

// Creates the program's folders (BaseFolder and its Logs, Data and Recordings) where they are
// missing and returns BaseFolder, ending in "/". LoadSettings runs it first; the program
// entry runs it earlier, to take the data folder's instance lock before anything else.
std::string CreateSettingsFolders();

// Writes BaseFolder + "format.dat" from the record at once (replacing it whole).
void WriteFormatFile(const SettingsRecord& record);

// What a new installation starts with, on top of SetDefaults: recordings are compressed to
// MP3, which keeps a stereo channel stereo and makes the files several times smaller (the
// plain defaults, 16-bit mono PCM in a WAV file, neither compress nor keep stereo), and the
// player plays at full volume (the plain default is -30 dB). Settings files and
// previous-version values keep what they hold.
void ApplyNewInstallationDefaults(SettingsRecord& record);

// Reads folder + "config.xml" and folder + "format.dat" (folder ends in "/") into the record.
// The record changes only when the whole read succeeds; otherwise SettingsFileError.
void ReadSettingsFile(const std::string& folder, SettingsRecord& record);

// Writes the record to its BaseFolder. config.xml holds the password's hash (the recorder
// hashes it before it is stored) and is readable by its owner only. Each file is replaced only once its new content is
// completely on disk, so a crash while saving keeps the previous settings.
void WriteSettingsFile(const SettingsRecord& record);

// Fills every stored field from the previous version's values ($XDG_CONFIG_HOME/Quennick/
// ORVA/Settings.ini). Returns false, leaving the record alone, when there is no such store.
bool ImportPreviousSettings(SettingsRecord& record);

// The same from a given store. A value of the wrong kind is taken as missing and reported
// in one log line, as is every line of the store that could not be understood.
void ImportPreviousSettings(const platform::NamedValueStore& store, SettingsRecord& record);

} // namespace orva::config
