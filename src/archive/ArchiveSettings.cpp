/*
 * Copies the archive fields out of a settings record, optionally fills an empty recorder name with
 * the host name, and checks the result, reporting only the first problem found as a sentence.
 */
#include "archive/ArchiveSettings.h"

#include "config/RecorderNameCheck.h"

#include <unistd.h>

namespace orva::archive {

ArchiveSettings ArchiveSettingsOf(const config::SettingsRecord& record)
{
    return {record.ArchiveDatabase, record.ArchiveFolder, record.ArchiveRecorder, record.ArchiveKeepLocalDays};
}

ArchiveSettings ResolvedArchiveSettings(const config::SettingsRecord& record)
{
    ArchiveSettings settings = ArchiveSettingsOf(record);
    if (settings.recorder.empty())
        settings.recorder = HostName();
    return settings;
}

std::string HostName()
{
    char name[256] = {};
    // The zeroed buffer and the size one short keep the name terminated even when it is cut; a
    // failed call or an empty name gives "recorder".
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "recorder";
    return name;
}

std::string ArchiveSettingsProblem(const ArchiveSettings& s)
{
    if (std::string problem = config::RecorderNameProblem(s.recorder); !problem.empty())
        return problem;
    if (s.keepLocalDays < 0 || s.keepLocalDays > config::kMaxKeepLocalDays)
        return "Archived recordings are kept locally for 0 to " + std::to_string(config::kMaxKeepLocalDays) + " days.";
    if (s.Enabled() && s.folder.empty())
        return "The archive needs a folder for the recordings.";
    if (!s.folder.empty() && s.folder.front() != '/')
        return "The archive folder must be a full path (starting with \"/\").";
    return {};
}

} // namespace orva::archive
