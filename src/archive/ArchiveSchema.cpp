#include "archive/ArchiveSchema.h"

#include "archive/PgConnection.h"

#include <array>
#include <cstdio>

namespace orva::archive {

namespace {

// Taken for the length of a transaction by whoever changes the tables; any number will do as
// long as nothing else in the database uses it ("ORVA" in ASCII).
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(1330795073)";

struct Migration {
    int version;
    const char* sql;
};

// Never edit a migration once released: add the next one.
constexpr std::array<Migration, 2> kMigrations = {{
    {1, R"sql(
CREATE TABLE orva_recordings (
    recorder     text        NOT NULL,
    file_name    text        NOT NULL,
    channel      text        NOT NULL,
    start_time   timestamptz NOT NULL,
    end_time     timestamptz NOT NULL,
    duration_ms  bigint      NOT NULL,
    format       text        NOT NULL,
    sample_rate  integer     NOT NULL,
    channels     smallint    NOT NULL,
    size_bytes   bigint      NOT NULL,
    sha256       text        NOT NULL,
    peak         integer     NOT NULL,
    archive_path text        NOT NULL,
    archived_at  timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (recorder, file_name, start_time)
) PARTITION BY RANGE (start_time);
CREATE INDEX orva_recordings_recorder_day ON orva_recordings (recorder, start_time);
CREATE INDEX orva_recordings_channel_month ON orva_recordings (recorder, channel, start_time);
)sql"},
    // An archive path names one recording (the listing and the console find a recording by
    // it). A partitioned table's unique index must hold the start time, so each month's table
    // gets its own; the path holds the day of the start, so two rows of one path always share
    // a month, and unique in each month is unique in all.
    {2, R"sql(
DO $$
DECLARE
    part regclass;
BEGIN
    FOR part IN SELECT inhrelid::regclass FROM pg_inherits WHERE inhparent = 'orva_recordings'::regclass LOOP
        EXECUTE format('CREATE UNIQUE INDEX IF NOT EXISTS %I ON %s (archive_path)',
                       part::text || '_archive_path', part);
    END LOOP;
END
$$;
)sql"},
}};

void createVersionTable(PgConnection& c)
{
    c.Exec("CREATE TABLE IF NOT EXISTS orva_schema_migrations ("
           "version integer PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())");
}

int currentVersion(PgConnection& c)
{
    const PgRows rows = c.Exec("SELECT coalesce(max(version), 0) FROM orva_schema_migrations");
    return std::stoi(rows.Text(0, 0));
}

} // namespace

int ArchiveSchema::LatestVersion()
{
    return kMigrations.back().version;
}

int ArchiveSchema::Migrate(PgConnection& connection)
{
    {
        // Two recorders making the version table at once would both try; the lock orders them.
        PgTransaction transaction(connection);
        connection.Exec(kSchemaLock);
        createVersionTable(connection);
        transaction.Commit();
    }
    for (const Migration& m : kMigrations) {
        PgTransaction transaction(connection);
        connection.Exec(kSchemaLock);
        if (currentVersion(connection) >= m.version)
            continue;
        connection.Exec(m.sql);
        connection.Exec("INSERT INTO orva_schema_migrations (version) VALUES ($1)", {std::to_string(m.version)});
        transaction.Commit();
    }
    return currentVersion(connection);
}

std::string ArchiveSchema::MonthTable(int year, int month)
{
    char name[40];
    std::snprintf(name, sizeof name, "orva_recordings_y%04dm%02d", year, month);
    return name;
}

void ArchiveSchema::EnsureMonth(PgConnection& connection, int year, int month)
{
    char from[32], to[32];
    std::snprintf(from, sizeof from, "%04d-%02d-01 00:00:00+00", year, month);
    const int nextYear = month == 12 ? year + 1 : year;
    const int nextMonth = month == 12 ? 1 : month + 1;
    std::snprintf(to, sizeof to, "%04d-%02d-01 00:00:00+00", nextYear, nextMonth);
    const std::string table = MonthTable(year, month);
    PgTransaction transaction(connection);
    connection.Exec(kSchemaLock);
    // The names and bounds are made here from numbers, never from outside text.
    connection.Exec("CREATE TABLE IF NOT EXISTS " + table + " PARTITION OF orva_recordings FOR VALUES FROM ('" + from +
                    "') TO ('" + to + "')");
    // Also for a month an older recorder made without it (see migration 2).
    connection.Exec("CREATE UNIQUE INDEX IF NOT EXISTS " + table + "_archive_path ON " + table + " (archive_path)");
    transaction.Commit();
}

} // namespace orva::archive
