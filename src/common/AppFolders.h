#pragma once
#include <string>

namespace orva::common {

// Where the desktop keeps things. The program's data lives in the user's XDG data folder
// rather than a machine-wide one: a desktop recorder runs as the logged-in user, and
// that user must be able to write its settings and recordings without extra rights.

// The shared data folder, not created and without a trailing "/": $ORVA_BASE_DIR when set
// (tests and side-by-side installations use it), else $XDG_DATA_HOME, else ~/.local/share.
// Surrounding blanks are trimmed.
std::string CommonDataFolder();

// CommonDataFolder() + "/Quennick/ORVA/2.0/": the folder of config.xml, format.dat and the
// queue files, always ending in "/".
std::string BaseFolderPath();

// $XDG_CONFIG_HOME (when it is an absolute path), else ~/.config; no trailing "/".
std::string ConfigHome();

// The file of the named-value store that stands in for a product's registry settings key:
// ConfigHome() + "/Quennick/" + product + "/Settings.ini" ("ORVA" for the previous version's
// values, "Sonoplane" for the external editor's).
std::string NamedValuesPath(const std::string& product);

// The running program's full path and the folder it lies in (ending in "/"); empty when the
// system cannot tell.
std::string ProgramPath();
std::string ProgramFolder();

// Creates every missing level of a folder path, one level at a time, with `mode` for the
// levels it makes. True when the whole path is a folder at the end.
bool EnsureFolderTree(const std::string& path, unsigned mode = 0700);

// The user's home folder: $HOME, else the password database's entry.
std::string HomeFolder();

} // namespace orva::common
