/*
 * Builds catalogue rows from finished recordings' sidecar records and writes them into
 * orva_recordings. Local day counts become UtcTime values: whole Unix seconds plus milliseconds,
 * printable for PostgreSQL and splittable into UTC calendar parts. Those parts choose both the
 * archive folder (recorder/yyyy/mm/dd) and the month partitions InsertRows makes before inserting
 * a batch in one transaction.
 */
#include "archive/ArchiveRow.h"

#include "archive/ArchiveSchema.h"
#include "archive/PgConnection.h"
#include "config/Config.h"
#include "engine/Sidecar.h"
#include "platform/DateTime.h"
#include "platform/LocalTime.h"
#include "platform/Text.h"

#include <cstdio>
#include <set>
#include <utility>

namespace orva::archive {

std::string UtcTime::Text() const
{
    const std::tm t = Parts();
    char text[48];
    // std::tm stores the year from 1900 and the month from 0, hence the offsets; the milliseconds
    // come from the separate field.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d+00", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, millisecond);
    return text;
}

std::tm UtcTime::Parts() const
{
    std::tm t{};
    ::gmtime_r(&seconds, &t);
    return t;
}

UtcTime UtcFromLocal(double localDayCount)
{
    platform::DateParts parts = platform::DecodeDateTime(localDayCount);
    const int millisecond = parts.millisecond;
    // The milliseconds are cut before encoding so the conversion gives whole seconds; they are
    // carried apart in the result.
    parts.millisecond = 0;
    return {platform::LocalToUnix(platform::EncodeDateTime(parts)), millisecond};
}

ArchiveRow RowFromSidecar(const engine::SidecarRecord& record, const std::string& recorder)
{
    ArchiveRow row;
    // The catalogue's text is UTF-8 and refuses anything else; a name from a hand-edited
    // config.xml may be Latin-1. The copy is named by the same text, so the path stays true.
    row.recorder = platform::AsUtf8(recorder);
    const std::string& path = record.audioPath;
    const std::size_t slash = path.rfind('/');
    // Only the part after the last slash names the file; a path without a slash is used whole.
    row.fileName = platform::AsUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
    row.channel = platform::AsUtf8(record.channelName);
    row.start = UtcFromLocal(record.startTime);
    row.end = UtcFromLocal(record.endTime);
    // The duration comes from the local day counts directly, not from the two UTC times.
    row.durationMs = platform::MsBetween(record.startTime, record.endTime);
    row.format = engine::SidecarRecord::FormatName(record.outputKind);
    row.sampleRate = record.sampleRate;
    row.channels = config::ReadWaveFormat(record.format.data()).channels;
    row.peak = record.peakLevel;
    return row;
}

std::string ArchiveFolderOf(const ArchiveRow& row)
{
    const std::tm t = row.start.Parts();
    char date[32];
    // The date is the UTC start's, so a recording can file under a day other than its local date.
    std::snprintf(date, sizeof date, "/%04d/%02d/%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return row.recorder + date;
}

void InsertRows(PgConnection& connection, const std::vector<ArchiveRow>& rows)
{
    // The set holds each (year, month) once, so a batch spanning two months ensures two
    // partitions.
    std::set<std::pair<int, int>> months;
    for (const ArchiveRow& row : rows) {
        const std::tm t = row.start.Parts();
        months.insert({t.tm_year + 1900, t.tm_mon + 1});
    }
    // EnsureMonth commits its own transaction, so the partitions exist before the inserts begin
    // and remain if the inserts roll back.
    for (const auto& [year, month] : months)
        ArchiveSchema::EnsureMonth(connection, year, month);
    PgTransaction transaction(connection);
    for (const ArchiveRow& r : rows)
        connection.Exec("INSERT INTO orva_recordings (recorder, file_name, channel, start_time, end_time, "
                        "duration_ms, format, sample_rate, channels, size_bytes, sha256, peak, archive_path) "
                        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13) ON CONFLICT DO NOTHING",
                        {r.recorder, r.fileName, r.channel, r.start.Text(), r.end.Text(), std::to_string(r.durationMs),
                         r.format, std::to_string(r.sampleRate), std::to_string(r.channels), std::to_string(r.size),
                         r.sha256, std::to_string(r.peak), r.archivePath});
    transaction.Commit();
}

} // namespace orva::archive
