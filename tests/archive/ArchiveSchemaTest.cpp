#include "archive/ArchiveSchema.h"
#include "archive/PgConnection.h"
#include "platform/WorkerThread.h"
#include "support/PostgresServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace orva {
namespace {

using archive::ArchiveSchema;
using archive::DatabaseError;
using archive::PgConnection;

// One private server per test, a fresh database on it.
class ArchiveSchemaTest : public ::testing::Test {
protected:
    test::PostgresServer server;
    std::string database = server.FreshDatabase();

    std::string query(const std::string& sql) { return server.Query(sql, database); }

    // A row as the archive writes it, for a given name and start; ON CONFLICT as the
    // archiver repeats an insert.
    void insert(PgConnection& c, const std::string& file, const std::string& start)
    {
        c.Exec("INSERT INTO orva_recordings (recorder, file_name, channel, start_time, end_time, duration_ms, "
               "format, sample_rate, channels, size_bytes, sha256, peak, archive_path) "
               "VALUES ('desk', $1, 'Line 1', $2, $2::timestamptz + interval '1 minute', 60000, 'MP3', 44100, "
               "1, 1000, 'ab', 100, 'desk/' || $1) ON CONFLICT DO NOTHING",
               {file, start});
    }
};

TEST_F(ArchiveSchemaTest, AFreshDatabaseGetsEveryMigrationOnceAndARepeatChangesNothing)
{
    PgConnection c(database);
    EXPECT_EQ(ArchiveSchema::Migrate(c), ArchiveSchema::LatestVersion());
    const std::string versions = query("SELECT string_agg(version::text, ',' ORDER BY version) "
                                       "FROM orva_schema_migrations");
    EXPECT_EQ(versions, "1,2\n");
    EXPECT_EQ(query("SELECT relkind FROM pg_class WHERE relname = 'orva_recordings'"), "p\n")
        << "the recordings are a partitioned table";

    PgConnection again(database);
    EXPECT_EQ(ArchiveSchema::Migrate(again), ArchiveSchema::LatestVersion());
    EXPECT_EQ(query("SELECT count(*) FROM orva_schema_migrations"), "2\n");
}

// An archive path names one recording: a second row under it is refused (for its content, so
// the archiver sets that row aside), in a month made before the rule came as in a new one.
TEST_F(ArchiveSchemaTest, AnArchivePathNamesOneRecordingInEveryMonth)
{
    PgConnection c(database);
    ArchiveSchema::Migrate(c);
    ArchiveSchema::EnsureMonth(c, 2026, 12);
    // As a database of the first version left it: a month without the rule.
    query("DROP INDEX orva_recordings_y2026m12_archive_path; DELETE FROM orva_schema_migrations WHERE version = 2");
    ArchiveSchema::Migrate(c);
    ArchiveSchema::EnsureMonth(c, 2027, 1);
    for (const char* start : {"2026-12-01 10:00:00+00", "2027-01-01 10:00:00+00"}) {
        SCOPED_TRACE(start);
        const std::vector<std::string> row = {"desk/2026/12/01/a.mp3", start};
        const std::string sql =
            "INSERT INTO orva_recordings (recorder, file_name, channel, start_time, end_time, "
            "duration_ms, format, sample_rate, channels, size_bytes, sha256, peak, archive_path) "
            "VALUES ('desk', $2::text, 'Line 1', $2::timestamptz, $2::timestamptz, 0, 'MP3', 44100, 1, 1, '', 0, $1)";
        c.Exec(sql, row);
        try {
            c.Exec(sql, {row[0], std::string(start).replace(17, 2, "30")});
            ADD_FAILURE() << "a second row under one archive path";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.RefusedForContent()) << e.SqlState() << " " << e.what();
        }
    }
}

// Recorders that start together against a new database must not both make the tables.
TEST_F(ArchiveSchemaTest, RecordersMigratingAtOnceMakeTheTablesOnce)
{
    constexpr int kRecorders = 4;
    std::atomic<int> failures{0};
    std::atomic<int> migrated{0};
    {
        std::vector<std::unique_ptr<platform::WorkerThread>> threads;
        for (int i = 0; i < kRecorders; ++i)
            threads.push_back(std::make_unique<platform::WorkerThread>("orva-test-mig", [&](const std::atomic<bool>&) {
                try {
                    PgConnection c(database);
                    if (ArchiveSchema::Migrate(c) == ArchiveSchema::LatestVersion())
                        ++migrated;
                    ArchiveSchema::EnsureMonth(c, 2026, 12);
                } catch (const DatabaseError& e) {
                    ADD_FAILURE() << e.what();
                    ++failures;
                }
            }));
        for (auto& t : threads)
            t->Join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(migrated.load(), kRecorders);
    EXPECT_EQ(query("SELECT count(*) FROM orva_schema_migrations"), "2\n");
    EXPECT_EQ(query("SELECT count(*) FROM pg_inherits WHERE inhparent = 'orva_recordings'::regclass"), "1\n");
}

// A database migrated by a newer recorder is left alone by an older one, which keeps working.
TEST_F(ArchiveSchemaTest, ANewerDatabaseIsLeftAsItIs)
{
    PgConnection c(database);
    ArchiveSchema::Migrate(c);
    query("INSERT INTO orva_schema_migrations (version) VALUES (" + std::to_string(ArchiveSchema::LatestVersion() + 5) +
          ")");
    EXPECT_EQ(ArchiveSchema::Migrate(c), ArchiveSchema::LatestVersion() + 5);
    EXPECT_EQ(query("SELECT count(*) FROM orva_schema_migrations"), "3\n");
}

// Each month is a table of its own; the key keeps a repeated insert to one row, while the same
// file name on another day (a naming rule without the date) is another recording.
TEST_F(ArchiveSchemaTest, MonthsArePartitionsAndTheKeyTellsRepeatsFromNewRecordings)
{
    PgConnection c(database);
    ArchiveSchema::Migrate(c);
    for (auto [year, month] : {std::pair{2026, 11}, {2026, 12}, {2027, 1}})
        ArchiveSchema::EnsureMonth(c, year, month);
    ArchiveSchema::EnsureMonth(c, 2026, 12);

    insert(c, "a.mp3", "2026-11-30 23:59:59+00");
    insert(c, "a.mp3", "2026-12-01 00:00:00+00");
    insert(c, "a.mp3", "2026-12-01 00:00:00+00");
    insert(c, "b.mp3", "2026-12-31 23:59:59.5+00");
    insert(c, "b.mp3", "2027-01-01 00:00:00+00");
    EXPECT_EQ(query("SELECT tableoid::regclass, file_name FROM orva_recordings ORDER BY start_time"),
              "orva_recordings_y2026m11|a.mp3\n"
              "orva_recordings_y2026m12|a.mp3\n"
              "orva_recordings_y2026m12|b.mp3\n"
              "orva_recordings_y2027m01|b.mp3\n");
    // A month without its partition is refused, never put somewhere else.
    EXPECT_THROW(insert(c, "c.mp3", "2027-02-01 00:00:00+00"), DatabaseError);
}

// One recorder's day and one channel's month read one month's table, through an index.
TEST_F(ArchiveSchemaTest, ADayAndAChannelsMonthReadOneMonthThroughAnIndex)
{
    PgConnection c(database);
    ArchiveSchema::Migrate(c);
    for (auto [year, month] : {std::pair{2026, 11}, {2026, 12}, {2027, 1}})
        ArchiveSchema::EnsureMonth(c, year, month);
    query("ANALYZE orva_recordings");
    const struct {
        const char* name;
        const char* sql;
    } queries[] = {
        {"one recorder's day", "SELECT * FROM orva_recordings WHERE recorder = 'desk' AND start_time >= "
                               "'2026-12-05 00:00+00' AND start_time < '2026-12-06 00:00+00' ORDER BY start_time"},
        {"one channel's month", "SELECT * FROM orva_recordings WHERE recorder = 'desk' AND channel = 'Line 1' AND "
                                "start_time >= '2026-12-01 00:00+00' AND start_time < '2027-01-01 00:00+00' "
                                "ORDER BY start_time"},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q.name);
        // The tables are empty here; without a sequential scan to fall back on, the plan shows
        // which indexes and partitions the query can use.
        const std::string plan = query(std::string("SET enable_seqscan = off; SET enable_bitmapscan = off; "
                                                   "EXPLAIN (COSTS OFF) ") +
                                       q.sql);
        EXPECT_NE(plan.find("Index Scan"), std::string::npos) << plan;
        EXPECT_NE(plan.find("y2026m12"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("y2026m11"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("y2027m01"), std::string::npos) << plan;
    }
}

TEST_F(ArchiveSchemaTest, AnUnreachableDatabaseIsADatabaseErrorWithLibpqsReason)
{
    server.Stop();
    try {
        PgConnection c(database);
        FAIL() << "connected to a stopped server";
    } catch (const DatabaseError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("connection to server"), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << "one line for the log";
    }
    server.Start();
    PgConnection c(database);
    EXPECT_EQ(ArchiveSchema::Migrate(c), ArchiveSchema::LatestVersion());
}

} // namespace
} // namespace orva
