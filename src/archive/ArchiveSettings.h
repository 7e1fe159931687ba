#pragma once
#include "config/Config.h"

#include <string>

namespace orva::archive {

// What the archive of many recorders needs to know, handed to its thread as a value. Empty
// database: no archive.
struct ArchiveSettings {
    bool operator==(const ArchiveSettings&) const = default;

    // A libpq connection string; passwords come from ~/.pgpass or the service file, never
    // from config.xml.
    std::string database;
    // The mounted folder every recorder copies its recordings into.
    std::string folder;
    // This recorder's name in the archive; empty stands for the host name.
    std::string recorder;
    // Archived recordings are deleted locally after this many days; 0 keeps them.
    int keepLocalDays = 0;

    bool Enabled() const { return !database.empty(); }
};

// The archive settings a settings record holds, as stored (the recorder name may be empty).
ArchiveSettings ArchiveSettingsOf(const config::SettingsRecord& record);

// The same with the recorder name resolved: an empty one becomes the host name.
ArchiveSettings ResolvedArchiveSettings(const config::SettingsRecord& record);

// This machine's host name ("recorder" when it has none).
std::string HostName();

// Why the settings cannot be used, in a sentence for the user; empty when they can.
std::string ArchiveSettingsProblem(const ArchiveSettings& settings);

} // namespace orva::archive
