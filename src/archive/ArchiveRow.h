#pragma once
#include "engine/Sidecar.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace orva::archive {

class PgConnection;

// A moment in UTC to the millisecond.
struct UtcTime {
    std::time_t seconds = 0;
    int millisecond = 0;
    // "2026-12-13 23:05:00.250+00", as PostgreSQL reads a timestamptz.
    std::string Text() const;
    // The calendar parts in UTC.
    std::tm Parts() const;
};

// The moment a sidecar's local day count stands for (platform/LocalTime.h).
UtcTime UtcFromLocal(double localDayCount);

// One recording as the catalogue keeps it.
struct ArchiveRow {
    std::string recorder;
    std::string fileName; // the local file's name, the key with the recorder and the start
    std::string channel;
    UtcTime start;
    UtcTime end;
    long long durationMs = 0;
    std::string format; // "WAV", "MP3", "Opus" or "FLAC"
    int sampleRate = 0;
    int channels = 1;
    std::uint64_t size = 0;
    std::string sha256;
    int peak = 0;
    std::string archivePath; // below the archive folder: recorder/yyyy/mm/dd/name
};

// The row of a finished recording, without size, SHA-256 and archive path (known once it is
// copied). Its texts are UTF-8 (other bytes read as Latin-1); its channel count is the format
// block's until the file is read.
ArchiveRow RowFromSidecar(const engine::SidecarRecord& record, const std::string& recorder);

// The folder below the archive folder a recording goes to: recorder/yyyy/mm/dd of its UTC start.
std::string ArchiveFolderOf(const ArchiveRow& row);

// Inserts the rows in one transaction, making the month tables they need first. A row that is
// there already (same recorder, file name and start) is left as it is: a repeat changes nothing.
// DatabaseError when the catalogue refuses or is lost; then none of them is in.
void InsertRows(PgConnection& connection, const std::vector<ArchiveRow>& rows);

} // namespace orva::archive
