#include "archive/ArchiveSettings.h"

#include <unistd.h>

namespace orva::archive {

ArchiveSettings ArchiveSettingsOf(const config::TConfig& record)
{
    return {record.ArchiveDatabase, record.ArchiveFolder, record.ArchiveRecorder, record.ArchiveKeepLocalDays};
}

ArchiveSettings ResolvedArchiveSettings(const config::TConfig& record)
{
    ArchiveSettings settings = ArchiveSettingsOf(record);
    if (settings.recorder.empty())
        settings.recorder = HostName();
    return settings;
}

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "recorder";
    return name;
}

std::string ArchiveSettingsProblem(const ArchiveSettings& s)
{
    // The recorder's name is a folder of the archive: it must stay one folder, inside it.
    const std::string& name = s.recorder;
    if (name == "." || name == ".." || name.find('/') != std::string::npos)
        return "A recorder's name in the archive cannot be \".\", \"..\" or contain \"/\".";
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return "A recorder's name in the archive cannot contain control characters.";
    if (s.keepLocalDays < 0 || s.keepLocalDays > config::kMaxKeepLocalDays)
        return "Archived recordings are kept locally for 0 to " + std::to_string(config::kMaxKeepLocalDays) + " days.";
    if (s.Enabled() && s.folder.empty())
        return "The archive needs a folder for the recordings.";
    if (!s.folder.empty() && s.folder.front() != '/')
        return "The archive folder must be a full path (starting with \"/\").";
    return {};
}

} // namespace orva::archive
