// The archive on a private PostgreSQL (tools/test-postgres.sh), side by side in one run:
//  1. a backlog of ORVA_BENCH_BACKLOG (10,000) ready recordings caught up by the archiver (copy,
//     SHA-256, rows in batches) in rows per second, beside the same rows inserted by the
//     archiver's statements alone (InsertRows, batches of 200) and by a plain COPY;
//  2. ORVA_BENCH_ROWS (10 million) generated rows of 100 recorders with 64 channels each (one
//     recording an hour per channel), then one recorder's day and one channel's month listed
//     through the listing the program uses (archive::QueryArchive, a new connection each time).
// Prints the results; asserts nothing. Run from the source folder (or set ORVA_SOURCE_DIR).
#include "archive/ArchiveListing.h"
#include "archive/ArchiveRow.h"
#include "archive/ArchiveSchema.h"
#include "archive/PgConnection.h"
#include "archive/RecordingArchiver.h"
#include "compress/CompressionQueue.h"
#include "config/Config.h"
#include "engine/FileAccessMutex.h"
#include "platform/SystemClock.h"
#include "engine/Sidecar.h"
#include "platform/DateTime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orva;
using Clock = std::chrono::steady_clock;

// Reads a whole number from the environment, or the fallback when it is unset or empty; text that
// is not a number reads as 0, which main takes as "skip this part".
long envNumber(const char* name, long fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atol(v) : fallback;
}

// Uses the steady clock, so a change of the wall clock during a run cannot distort a timing.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Collects the command's standard output only; a non-zero exit status throws with that output
// attached, so a failing psql or script stops the bench with what it printed.
std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    if (::pclose(pipe) != 0)
        throw std::runtime_error("failed: " + command + "\n" + out);
    return out;
}

// Wraps text in single quotes for the shell, turning each embedded quote into '\'' (close, escaped
// quote, reopen): it's becomes 'it'\''s'.
std::string quote(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The private server, in a folder of its own; stopped at the end.
struct Server {
    // Run from the source folder, or with ORVA_SOURCE_DIR naming it.
    std::string script =
        std::string(std::getenv("ORVA_SOURCE_DIR") ? std::getenv("ORVA_SOURCE_DIR") : ".") + "/tools/test-postgres.sh";
    std::string dir;
    std::string database;

    Server()
    {
        char name[] = "/tmp/orva-bench-pg.XXXXXX";
        // mkdtemp replaces the XXXXXX in the buffer with a unique name and creates the folder.
        dir = ::mkdtemp(name);
        ::chmod(dir.c_str(), 0755); // the server's own user must reach it
        // The script's output holds a line export ORVA_TEST_DATABASE='...'; the connection string
        // is the text between that key and the next single quote.
        const std::string out = run("bash " + quote(script) + " start " + quote(dir));
        const std::string key = "export ORVA_TEST_DATABASE='";
        const auto at = out.find(key) + key.size();
        database = out.substr(at, out.find('\'', at) - at);
    }
    // A destructor must not throw, so a failing stop is swallowed and the folder is removed
    // through an error code instead of an exception.
    ~Server()
    {
        try {
            run("bash " + quote(script) + " stop " + quote(dir) + " >/dev/null 2>&1");
        } catch (const std::exception&) {
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A fresh database's connection string.
    std::string Fresh(const std::string& name)
    {
        // Creates the database through the server's own database, then swaps the 11 characters
        // "dbname=orva" for the new name, so "host=/tmp/x dbname=orva" becomes "host=/tmp/x
        // dbname=archived".
        run("psql " + quote(database) + " -X -q -c " + quote("CREATE DATABASE " + name));
        std::string s = database;
        s.replace(s.find("dbname=orva"), 11, "dbname=" + name);
        return s;
    }
};

// Ready recordings of 4 KiB in a data folder of their own, all on the waiting list.
std::vector<std::string> makeBacklog(const std::string& data, const std::string& audio, long count)
{
    // Each recording starts one minute after the one before, lasts 60 s and cycles through 64
    // channel names; its file holds 4096 copies of one letter followed by its index, so no two
    // files have the same content.
    fs::create_directories(data);
    fs::create_directories(audio);
    std::vector<std::string> sidecars;
    const double start = platform::EncodeDateTime({2026, 11, 2, 8, 0, 0, 0});
    for (long i = 0; i < count; ++i) {
        engine::SidecarRecord r;
        // Recording 2 starts at 08:02 and ends at 08:03.
        r.startTime = start + double(i) * 60 * platform::kOneSecond;
        r.endTime = r.startTime + 60 * platform::kOneSecond;
        r.status = engine::SidecarRecord::kCompressed;
        r.outputKind = 1;
        r.channelName = "Channel" + std::to_string(i % 64);
        r.audioPath = audio + "/take-" + std::to_string(i) + ".mp3";
        r.sampleRate = 44100;
        r.format = config::DefaultFormat(44100);
        std::ofstream(r.audioPath) << std::string(4096, static_cast<char>('a' + i % 26)) << i;
        sidecars.push_back(engine::SidecarPathFor(r.audioPath, data));
        engine::CreateSidecar(sidecars.back(), r);
    }
    // Writes every sidecar to the archiver's waiting list, which it works through once started.
    compress::CompressionQueue::WriteListFile(data + "/" + archive::RecordingArchiver::kListFileName, sidecars);
    return sidecars;
}

void backlog(Server& server, const std::string& work)
{
    const long count = envNumber("ORVA_BENCH_BACKLOG", 10000);
    const std::string data = work + "/data", audio = work + "/recordings", folder = work + "/archive";
    // Points the shared file-access lock at the data folder before any sidecar is written or read.
    engine::FileAccessMutex::Shared().SetFolder(data);
    const auto sidecars = makeBacklog(data, audio, count);

    // The archiver, end to end.
    const std::string archived = server.Fresh("archived");
    fs::create_directories(folder);
    double archiverSeconds = 0;
    {
        const platform::SystemClock clock;
        // The scope ends the archiver right after timing, before the same sidecars are read again
        // below.
        archive::RecordingArchiver archiver(clock, data, {archived, folder, "bench", 0});
        const auto started = Clock::now();
        archiver.Start();
        // Polls every 5 ms until the waiting list is empty, so the measured time may be up to
        // about 5 ms long.
        while (!archiver.Pending().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        archiverSeconds = secondsSince(started);
    }

    // The same rows through the archiver's statements alone.
    std::vector<archive::ArchiveRow> rows;
    // Builds the same rows without copying or hashing: a fixed size of 4100 and a hash of 64 zeros
    // stand in for what the archiver computes, so only the database work is timed.
    for (const std::string& sidecar : sidecars) {
        archive::ArchiveRow row = archive::RowFromSidecar(engine::ReadSidecar(sidecar), "bench");
        row.size = 4100;
        row.sha256 = std::string(64, '0');
        row.archivePath = archive::ArchiveFolderOf(row) + "/" + row.fileName;
        rows.push_back(std::move(row));
    }
    const std::string statements = server.Fresh("statements");
    double insertSeconds = 0;
    {
        archive::PgConnection connection(statements);
        archive::ArchiveSchema::Migrate(connection);
        const auto started = Clock::now();
        // Inserts in batches of the archiver's size; the last batch may be shorter, and 10,000
        // rows in batches of 200 make 50 batches.
        for (std::size_t at = 0; at < rows.size(); at += archive::RecordingArchiver::kBatch) {
            const auto end = std::min(rows.size(), at + archive::RecordingArchiver::kBatch);
            archive::InsertRows(connection, {rows.begin() + static_cast<std::ptrdiff_t>(at),
                                             rows.begin() + static_cast<std::ptrdiff_t>(end)});
        }
        insertSeconds = secondsSince(started);
    }

    // A plain COPY of the archiver's rows into the same table, its month there already.
    const std::string csv = work + "/rows.csv";
    // Exports the rows the archiver wrote, so the COPY loads exactly the same data into a third
    // database.
    run("psql " + quote(archived) + " -X -q -c " +
        quote("\\copy (SELECT * FROM orva_recordings) TO '" + csv + "' WITH (FORMAT csv)"));
    const std::string copied = server.Fresh("copied");
    {
        archive::PgConnection connection(copied);
        archive::ArchiveSchema::Migrate(connection);
        archive::ArchiveSchema::EnsureMonth(connection, 2026, 11);
        archive::ArchiveSchema::EnsureMonth(connection, 2026, 12);
    }
    // The timing includes starting psql, which the other two ways do not pay.
    const auto started = Clock::now();
    run("psql " + quote(copied) + " -X -q -c " + quote("\\copy orva_recordings FROM '" + csv + "' WITH (FORMAT csv)"));
    const double copySeconds = secondsSince(started);

    // Rows per second is the backlog count divided by each way's seconds.
    std::printf("Backlog of %ld ready recordings (4 KiB each)\n", count);
    std::printf("| Way | Seconds | Rows/s |\n|---|---|---|\n");
    std::printf("| Archiver: copy, SHA-256, rows in batches of %zu | %.2f | %.0f |\n",
                archive::RecordingArchiver::kBatch, archiverSeconds, double(count) / archiverSeconds);
    std::printf("| Its statements alone (InsertRows, batches of %zu) | %.2f | %.0f |\n",
                archive::RecordingArchiver::kBatch, insertSeconds, double(count) / insertSeconds);
    std::printf("| Plain COPY of the same rows (psql \\copy) | %.2f | %.0f |\n\n", copySeconds,
                double(count) / copySeconds);
    std::fflush(stdout);
}

// Milliseconds of each of n runs of a listing, sorted.
template <typename Fn>
std::vector<double> timed(int n, Fn fn)
{
    // Sorting makes index 3 of 7 runs the median and the last element the slowest run.
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        const auto started = Clock::now();
        fn();
        ms.push_back(secondsSince(started) * 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

void listings(Server& server)
{
    const long rowsWanted = envNumber("ORVA_BENCH_ROWS", 10000000);
    // Each recorder gets 64 rows per hour, so 10,000,000 rows wanted give 10,000,000 / 6400 = 1562
    // hours and 9,996,800 rows in all.
    const long hours = std::max(1L, rowsWanted / (100 * 64));
    const std::string db = server.Fresh("site");
    archive::PgConnection connection(db);
    archive::ArchiveSchema::Migrate(connection);
    // Rows start on 1 September 2026, so September to December are made, then every month of 2027
    // and of each further year that hours / 8760 reaches; 1562 hours need only 2027.
    for (int month = 9; month <= 12; ++month)
        archive::ArchiveSchema::EnsureMonth(connection, 2026, month);
    for (int year = 2027; year <= 2027 + int(hours / 8760); ++year)
        for (int month = 1; month <= 12; ++month)
            archive::ArchiveSchema::EnsureMonth(connection, year, month);
    const auto generating = Clock::now();
    for (int r = 0; r < 100; ++r) {
        char recorder[16];
        // Recorder names run rec000 to rec099.
        std::snprintf(recorder, sizeof recorder, "rec%03d", r);
        // Generates one recorder's 64 × hours rows inside the server in one statement; channel c
        // starts c seconds past each hour, so no two channels share a start time.
        connection.Exec(
            "INSERT INTO orva_recordings (recorder, file_name, channel, start_time, end_time, duration_ms, format, "
            "sample_rate, channels, size_bytes, sha256, peak, archive_path) "
            "SELECT $1, 'Channel' || c || '-' || h || '.mp3', 'Channel' || c, t, t + interval '1 hour', 3600000, "
            "'MP3', 44100, 1, 28800000, repeat('ab', 32), 1000, $1 || to_char(t, '/YYYY/MM/DD/') || 'Channel' || c "
            "|| '-' || h || '.mp3' FROM generate_series(0, 63) c, generate_series(0, $2::int - 1) h, "
            "LATERAL (SELECT timestamptz '2026-09-01 00:00+00' + h * interval '1 hour' + c * interval '1 second' "
            "AS t) x",
            {recorder, std::to_string(hours)});
    }
    // Refreshes the planner's statistics after the bulk load, before the listings are timed.
    connection.Exec("ANALYZE orva_recordings");
    const double generated = secondsSince(generating);
    // The total is counted in the table rather than computed.
    const std::string total = connection.Exec("SELECT count(*) FROM orva_recordings").Text(0, 0);

    // With the default size the day query covers about 24 × 64 = 1536 rows and the month query
    // about 31 × 24 = 744.
    archive::ArchiveQuery day{"rec042", "", "2026-10-14T00:00:00Z", "2026-10-15T00:00:00Z"};
    archive::ArchiveQuery month{"rec042", "Channel17", "2026-10-01T00:00:00Z", "2026-11-01T00:00:00Z"};
    std::size_t dayRows = 0, monthRows = 0;
    const auto dayMs = timed(7, [&] { dayRows = archive::QueryArchive(db, "/archive", day).size(); });
    const auto monthMs = timed(7, [&] { monthRows = archive::QueryArchive(db, "/archive", month).size(); });

    std::printf("%s generated rows (100 recorders, 64 channels, %ld hours each) in %.0f s\n", total.c_str(), hours,
                generated);
    std::printf("| Listing (archive::QueryArchive, 7 runs) | Rows | Median ms | Slowest ms | Goal ms |\n"
                "|---|---|---|---|---|\n");
    // Prints the median and slowest of the 7 sorted runs beside the goal.
    std::printf("| One recorder's day | %zu | %.1f | %.1f | 100 |\n", dayRows, dayMs[3], dayMs.back());
    std::printf("| One channel's month | %zu | %.1f | %.1f | 200 |\n", monthRows, monthMs[3], monthMs.back());
}

} // namespace

int main()
{
    try {
        // The server is started before either part and stopped by its destructor, which runs also
        // when a part throws.
        Server server;
        char name[] = "/tmp/orva-bench-archive.XXXXXX";
        const std::string work = ::mkdtemp(name);
        // Each part runs only when its size from the environment is above zero, the same value the
        // part itself reads.
        if (envNumber("ORVA_BENCH_BACKLOG", 10000) > 0)
            backlog(server, work);
        if (envNumber("ORVA_BENCH_ROWS", 10000000) > 0)
            listings(server);
        std::error_code ec;
        fs::remove_all(work, ec);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_archive: %s\n", e.what());
        return 1;
    }
    return 0;
}
