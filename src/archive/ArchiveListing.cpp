/*
 * Reads the orva_recordings catalogue and turns its rows into ArchiveEntry values or a printed
 * listing. statement builds the narrowed SELECT with numbered placeholders. ordered adds a fixed
 * order and an optional page. entries maps each row to an entry with its full file path. Each
 * public function opens its own connection for one call. ListArchive streams rows through a
 * cursor, while ListOwnArchive reads this recorder's settings first and turns each failure into
 * exit status 1.
 */
#include "archive/ArchiveListing.h"

#include "archive/ArchiveSettings.h"
#include "archive/PgConnection.h"
#include "config/SettingsFile.h"
#include "platform/FileSystem.h"
#include "platform/Json.h"
#include "platform/ListingText.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <vector>

namespace orva::archive {

namespace {

// The seven columns in the order entries reads them: recorder, channel, the start as UTC text to
// the millisecond, the start as Unix milliseconds, duration, format and archive path. WHERE true
// lets every narrowing condition begin with AND.
constexpr const char* kColumns = "SELECT recorder, channel, "
                                 "to_char(start_time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
                                 "(extract(epoch FROM start_time) * 1000)::bigint, duration_ms, format, archive_path "
                                 "FROM orva_recordings WHERE true";

// The statement narrows by the parameters given only; the values never enter its text.
std::string statement(const ArchiveQuery& q, std::vector<std::string>& parameters)
{
    std::string sql = kColumns;
    // Each non-empty value becomes the next parameter, and its placeholder is numbered by the
    // count so far: recorder "a" and from "2026-12-13" give parameters {"a", "2026-12-13"} and "
    // AND recorder = $1 AND start_time >= $2".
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
    return sql;
}

// The rows in their order, the page the query asks for.
std::string ordered(const ArchiveQuery& q, std::string sql)
{
    // file_name breaks ties between rows of one start and recorder, which with the table's key
    // makes the order total, so pages taken with OFFSET neither overlap nor skip. Limit and offset
    // are numbers, so they go into the text.
    sql += " ORDER BY start_time, recorder, file_name";
    if (q.limit > 0)
        sql += " LIMIT " + std::to_string(q.limit) + " OFFSET " + std::to_string(q.offset);
    return sql;
}

std::vector<ArchiveEntry> entries(const PgRows& rows, const std::string& folder)
{
    // A folder of "/mnt/archive" becomes "/mnt/archive/", and path is that plus the archive path;
    // an empty folder leaves path equal to the archive path.
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<ArchiveEntry> out;
    out.reserve(static_cast<std::size_t>(rows.Count()));
    // Columns are read by position, so they must follow kColumns; the start milliseconds and
    // duration are parsed from their text.
    for (int i = 0; i < rows.Count(); ++i)
        out.push_back({rows.Text(i, 0), rows.Text(i, 1), rows.Text(i, 2), std::stoll(rows.Text(i, 3)),
                       std::stoll(rows.Text(i, 4)), rows.Text(i, 5), rows.Text(i, 6), base + rows.Text(i, 6)});
    return out;
}

std::string secondsText(std::int64_t milliseconds)
{
    char text[32];
    // 5250 ms is written "5.250".
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

void writeLine(std::ostream& out, const ArchiveEntry& e)
{
    out << platform::ListingCell(e.recorder) << '\t' << platform::ListingCell(e.channel) << '\t' << e.start << '\t'
        << secondsText(e.durationMs) << '\t' << e.format << '\t' << platform::ListingCell(e.path) << '\n';
}

void writeJsonEntry(std::ostream& out, const ArchiveEntry& e, bool first)
{
    // Read as Latin-1 when they are no UTF-8, as the local listing does.
    const platform::Json row = {{"recorder", platform::AsUtf8(e.recorder)},
                                {"channel", platform::AsUtf8(e.channel)},
                                {"start", e.start},
                                {"duration", static_cast<double>(e.durationMs) / 1000.0},
                                {"format", e.format},
                                {"path", platform::AsUtf8(e.path)}};
    // The first row follows the opening bracket, later ones a comma, so the array gets no trailing
    // comma; 5250 ms becomes a duration of 5.25.
    out << (first ? "\n  " : ",\n  ") << platform::JsonListingLine(row);
}

} // namespace

std::vector<ArchiveEntry> QueryArchive(const std::string& database, const std::string& folder,
                                       const ArchiveQuery& query)
{
    PgConnection connection(database);
    std::vector<std::string> parameters;
    const std::string sql = ordered(query, statement(query, parameters));
    return entries(connection.Exec(sql, parameters), folder);
}

ArchivePage QueryArchivePage(const std::string& database, const std::string& folder, const ArchiveQuery& query)
{
    PgConnection connection(database);
    std::vector<std::string> parameters;
    // The statement without order or page is kept so the count below covers every matching row,
    // not only the page; it reuses the same parameters since it holds the same placeholders.
    const std::string sql = statement(query, parameters);
    ArchivePage page;
    page.rows = entries(connection.Exec(ordered(query, sql), parameters), folder);
    const std::string count = "SELECT count(*) FROM (" + sql + ") AS found";
    page.total = std::stoull(connection.Exec(count, parameters).Text(0, 0));
    return page;
}

std::optional<ArchiveEntry> FindArchived(const std::string& database, const std::string& folder,
                                         const std::string& archivePath)
{
    // "recorder/yyyy/mm/dd/name": the recorder and the UTC day of the start narrow the search to
    // one day of one recorder's index.
    int year = 0, month = 0, day = 0, used = 0;
    // For "studio/2026/12/13/a.wav" the recorder is "studio" and the scan reads "/2026/12/13/".
    // used is set only when the slash after the day matches, so "studio/2026/12/13" alone is
    // refused.
    const std::size_t slash = archivePath.find('/');
    if (slash == std::string::npos ||
        std::sscanf(archivePath.c_str() + slash, "/%4d/%2d/%2d/%n", &year, &month, &day, &used) != 3 || used == 0)
        return std::nullopt;
    char dayText[16];
    // The day "2026-12-13" goes in as $2, which the query turns into that UTC day's bounds; the
    // whole path is still matched exactly by $3.
    std::snprintf(dayText, sizeof dayText, "%04d-%02d-%02d", year, month, day);
    PgConnection connection(database);
    const std::string sql = std::string(kColumns) +
                            " AND recorder = $1 AND start_time >= ($2::date AT TIME ZONE 'UTC') AND start_time < "
                            "(($2::date + 1) AT TIME ZONE 'UTC') AND archive_path = $3 LIMIT 1";
    const auto found = entries(connection.Exec(sql, {archivePath.substr(0, slash), dayText, archivePath}), folder);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

void ListArchive(const std::string& database, const std::string& folder, const ArchiveQuery& query, bool json,
                 std::ostream& out)
{
    PgConnection connection(database);
    std::vector<std::string> parameters;
    const std::string sql = ordered(query, statement(query, parameters));
    // A cursor hands the rows over a page at a time, so a catalogue of millions is listed in
    // the memory of one page; the transaction is only read from.
    PgTransaction transaction(connection);
    // A cursor without HOLD lives only inside its transaction, so it is declared after BEGIN; the
    // parameters go to DECLARE, and each FETCH takes none.
    connection.Exec("DECLARE listing NO SCROLL CURSOR FOR " + sql, parameters);
    const std::string fetch = "FETCH FORWARD " + std::to_string(kListingPage) + " FROM listing";
    out << (json ? "[" : "recorder\tchannel\tstart\tduration\tformat\tpath\n");
    bool first = true;
    for (;;) {
        const std::vector<ArchiveEntry> page = entries(connection.Exec(fetch), folder);
        for (const ArchiveEntry& e : page) {
            if (json)
                writeJsonEntry(out, e, first);
            else
                writeLine(out, e);
            first = false;
        }
        // A short page is the last one. When the rows are an exact multiple of the page size, one
        // more fetch returns none and ends the loop.
        if (page.size() < kListingPage)
            break;
    }
    transaction.Commit();
    if (json)
        out << (first ? "]\n" : "\n]\n");
}

int ListOwnArchive(const ArchiveQuery& query, bool json, std::ostream& out, std::ostream& err)
{
    auto record = std::make_unique<config::SettingsRecord>();
    try {
        record->BaseFolder = config::CreateSettingsFolders();
        // No settings yet: no archive either.
        if (platform::PathExists(record->BaseFolder + "config.xml"))
            config::ReadSettingsFile(record->BaseFolder, *record);
    } catch (const std::exception& e) {
        err << "orva: the settings cannot be read: " << e.what() << "\n";
        return 1;
    }
    // Without config.xml the record keeps its defaults. The recorder name is taken as stored, not
    // resolved to the host name.
    const ArchiveSettings settings = ArchiveSettingsOf(*record);
    if (!settings.Enabled()) {
        err << "orva: no archive is set up (Archive Database in config.xml)\n";
        return 1;
    }
    if (const std::string problem = ArchiveSettingsProblem(settings); !problem.empty()) {
        err << "orva: the archive is off: " << problem << "\n";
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
