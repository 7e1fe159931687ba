#pragma once
#include <string>

namespace orva::shell {

// "Run ORVA automatically on startup": an XDG autostart entry, ConfigHome() +
// "/autostart/ORVA.desktop", whose Exec line starts the program by its full path. Desktop
// sessions read these entries at login.

// The entry's file.
std::string AutostartEntryPath();

// True when the entry exists with a non-empty Exec line and is not switched off by
// "Hidden=true" or "X-GNOME-Autostart-enabled=false" (the ways desktops disable an entry).
bool AutostartEnabled();

// The program the entry starts, decoded from its Exec line; empty when there is no entry.
std::string AutostartProgram();

// on: writes the entry (creating the autostart folder) so that it starts exePath; off:
// deletes it (no entry is fine). Throws std::system_error when the file cannot be written
// or deleted, and std::invalid_argument for an empty path or one with a line break, which
// an Exec line cannot hold.
void SetAutostart(bool on, const std::string& exePath);

} // namespace orva::shell
