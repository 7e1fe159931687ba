#include "archive/ArchiveListing.h"

#include "archive/ArchiveSettings.h"
#include "archive/PgConnection.h"
#include "config/SettingsFile.h"
#include "platform/FileSystem.h"
#include "platform/ListingText.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace orva::archive {

namespace {

// The statement narrows by the parameters given only; the values never enter its text.
std::string statement(const ArchiveQuery& q, std::vector<std::string>& parameters)
{
    std::string sql = "SELECT recorder, channel, "
                      "to_char(start_time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
                      "duration_ms, format, archive_path FROM orva_recordings WHERE true";
    const auto narrow = [&](const std::string& value, const char* condition) {
        if (value.empty())
            return;
        parameters.push_back(value);
        sql += std::string(" AND ") + condition + " $" + std::to_string(parameters.size());
    };
    narrow(q.recorder, "recorder =");
    narrow(q.channel, "channel =");
    narrow(q.from, "start_time >=");
    narrow(q.to, "start_time <");
    return sql + " ORDER BY start_time, recorder, file_name";
}

std::string secondsText(const std::string& milliseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", std::stoll(milliseconds) / 1000.0);
    return text;
}

} // namespace

void ListArchive(const std::string& database, const std::string& folder, const ArchiveQuery& query, bool json,
                 std::ostream& out)
{
    PgConnection connection(database);
    std::vector<std::string> parameters;
    const std::string sql = statement(query, parameters);
    const PgRows rows = connection.Exec(sql, parameters);
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    if (!json) {
        out << "recorder\tchannel\tstart\tduration\tformat\tpath\n";
        for (int i = 0; i < rows.Count(); ++i)
            out << platform::ListingCell(rows.Text(i, 0)) << '\t' << platform::ListingCell(rows.Text(i, 1)) << '\t'
                << rows.Text(i, 2) << '\t' << secondsText(rows.Text(i, 3)) << '\t' << rows.Text(i, 4) << '\t'
                << platform::ListingCell(base + rows.Text(i, 5)) << '\n';
        return;
    }
    out << "[";
    for (int i = 0; i < rows.Count(); ++i) {
        out << (i == 0 ? "\n  {" : ",\n  {") << "\"recorder\": ";
        platform::WriteJsonString(out, rows.Text(i, 0));
        out << ", \"channel\": ";
        platform::WriteJsonString(out, rows.Text(i, 1));
        out << ", \"start\": \"" << rows.Text(i, 2) << "\", \"duration\": " << secondsText(rows.Text(i, 3))
            << ", \"format\": \"" << rows.Text(i, 4) << "\", \"path\": ";
        platform::WriteJsonString(out, base + rows.Text(i, 5));
        out << "}";
    }
    out << (rows.Count() == 0 ? "]\n" : "\n]\n");
}

int ListOwnArchive(const ArchiveQuery& query, bool json, std::ostream& out, std::ostream& err)
{
    auto record = std::make_unique<config::TConfig>();
    try {
        record->BaseFolder = config::CreateSettingsFolders();
        // No settings yet: no archive either.
        if (platform::PathExists(record->BaseFolder + "config.xml"))
            config::ReadSettingsFile(record->BaseFolder, *record);
    } catch (const std::exception& e) {
        err << "orva: the settings cannot be read: " << e.what() << "\n";
        return 1;
    }
    const ArchiveSettings settings = ArchiveSettingsOf(*record);
    if (!settings.Enabled()) {
        err << "orva: no archive is set up (Archive Database in config.xml)\n";
        return 1;
    }
    try {
        ListArchive(settings.database, settings.folder, query, json, out);
    } catch (const DatabaseError& e) {
        err << "orva: the archive cannot be listed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace orva::archive
