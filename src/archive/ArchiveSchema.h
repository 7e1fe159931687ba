#pragma once
#include <string>

namespace orva::archive {

class PgConnection;

// The catalogue's tables, made and brought up to date by the recorders themselves: numbered
// migrations, each applied once and noted in orva_schema_migrations. Several recorders may
// start at once against one database; they take turns (an advisory lock), so each migration
// runs exactly once.
//
// orva_recordings is partitioned by month on its start time (a partition per calendar month
// in UTC, made when the first recording of that month is archived), so a month is one table
// to scan, index or drop. Its key is (recorder, file_name, start_time): PostgreSQL can only
// keep a key unique across partitions when it holds the partition column, and the start
// time keeps apart two recordings that share a name on different days. Indexes serve one
// recorder's day (recorder, start_time) and one channel's month (recorder, channel,
// start_time).
class ArchiveSchema {
public:
    // The newest migration this program knows.
    static int LatestVersion();

    // Applies every migration the database lacks, in order, each in its own transaction.
    // Returns the database's version afterwards; a database newer than this program is left
    // as it is. DatabaseError when a statement fails (the failed migration leaves nothing).
    static int Migrate(PgConnection& connection);

    // Makes the partition of the month of a UTC time stamp (year, month 1..12) unless there
    // is one already; safe against other recorders doing the same at the same moment.
    static void EnsureMonth(PgConnection& connection, int year, int month);

    // The partition's name for a month: orva_recordings_y2026m03.
    static std::string MonthTable(int year, int month);
};

} // namespace orva::archive
