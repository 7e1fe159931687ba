#pragma once
#include <cstdint>
#include <optional>
#include <vector>
#include <optional>
#include <ostream>
#include <string>

namespace orva::archive {

// Which recordings of the archive to list; an empty field does not narrow it.
struct ArchiveQuery {
    std::string recorder;
    std::string channel;
    // ISO 8601 as PostgreSQL reads a timestamptz ("2026-12-13", "2026-12-13T10:00",
    // "2026-12-13T10:00:00+01:00"); a time without a zone is UTC. from is inclusive, to not.
    std::string from;
    std::string to;
    // A page of the result: limit 0 is all of it.
    std::size_t offset = 0;
    std::size_t limit = 0;
};

// One recording of the archive as the lists show it.
struct ArchiveEntry {
    std::string recorder;
    std::string channel;
    std::string start;            // UTC, ISO 8601 to the millisecond: "2026-12-13T09:00:05.250Z"
    std::int64_t startUnixMs = 0; // the same moment, for clocks
    std::int64_t durationMs = 0;
    std::string format;
    // Below the archive folder ("recorder/yyyy/mm/dd/name"): unique in the catalogue, so it
    // names the recording.
    std::string archivePath;
    std::string path; // the audio file: the archive folder and archivePath
};

// The recordings of the archive the query narrows to, ordered by start. Throws DatabaseError
// when the catalogue cannot be read or a time is not one.
std::vector<ArchiveEntry> QueryArchive(const std::string& database, const std::string& folder,
                                       const ArchiveQuery& query);

// How many recordings the query finds, whatever its page; and that page.
struct ArchivePage {
    std::size_t total = 0;
    std::vector<ArchiveEntry> rows;
};
ArchivePage QueryArchivePage(const std::string& database, const std::string& folder, const ArchiveQuery& query);

// The recording the catalogue holds under that archive path, if any.
std::optional<ArchiveEntry> FindArchived(const std::string& database, const std::string& folder,
                                         const std::string& archivePath);

// The rows `--list-recordings --archive` takes from the catalogue at a time.
inline constexpr std::size_t kListingPage = 1000;

// `orva --list-recordings --archive`: every recorder's recordings the catalogue holds, ordered
// by start, one a line, tab-separated under a header (recorder, channel, start in UTC as ISO
// 8601, duration in seconds, format, audio file in the archive folder), or the same as a JSON
// array. Written as the rows come, a page at a time (kListingPage), so its memory does not
// grow with the catalogue. Throws DatabaseError when the catalogue cannot be read or a time is
// not one; what was written until then is cut short.
void ListArchive(const std::string& database, const std::string& folder, const ArchiveQuery& query, bool json,
                 std::ostream& out);

// The same for the archive this recorder's settings name. Returns the exit status: 0, or 1
// with the reason on err when the archive is off, cannot be reached or the query is refused.
int ListOwnArchive(const ArchiveQuery& query, bool json, std::ostream& out, std::ostream& err);

} // namespace orva::archive
