#include "archive/ArchiveListing.h"
#include "archive/ArchiveSchema.h"
#include "archive/PgConnection.h"
#include "support/PostgresServer.h"
#include "support/ShellCommand.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace orva {
namespace {

// A catalogue of several of the listing's pages, made by SQL, listed by the archive's own
// listing as `orva --list-recordings --archive` does.
class ArchiveListingTest : public ::testing::Test {
protected:
    static constexpr std::size_t kRows = 2 * archive::kListingPage + 7;

    test::PostgresServer server;
    test::TempDir dir;
    std::string database = server.FreshDatabase();

    void SetUp() override
    {
        archive::PgConnection connection(database);
        archive::ArchiveSchema::Migrate(connection);
        archive::ArchiveSchema::EnsureMonth(connection, 2026, 12);
        // A quote and a backslash in a channel name test the JSON strings on every page.
        connection.Exec("INSERT INTO orva_recordings (recorder, file_name, channel, start_time, end_time, "
                        "duration_ms, format, sample_rate, channels, size_bytes, sha256, peak, archive_path) "
                        "SELECT 'desk', 'take-' || i || '.mp3', 'Line \"' || i % 3 || '\\', "
                        "timestamptz '2026-12-01 00:00:00+00' + i * interval '1 second', "
                        "timestamptz '2026-12-01 00:00:01+00' + i * interval '1 second', 1000, 'MP3', 44100, 2, 10, "
                        "'', 0, 'desk/2026/12/01/take-' || i || '.mp3' FROM generate_series(1, " +
                        std::to_string(kRows) + ") AS i");
    }

    std::string list(bool json)
    {
        std::ostringstream out;
        archive::ListArchive(database, "/archive", {}, json, out);
        return out.str();
    }
};

// The JSON of several pages is one document that python's json module reads, holding every
// row once, in the order of their start.
TEST_F(ArchiveListingTest, SeveralPagesMakeOneCompleteJsonDocument)
{
    const std::string file = dir.file("listing.json");
    test::WriteFile(file, list(true));
    const std::string read = test::RunShell("python3 -c 'import json,sys; r = json.load(open(sys.argv[1])); "
                                            "paths = [e[\"path\"] for e in r]; "
                                            "print(len(r), len(set(paths)), paths[0], paths[-1], r[1][\"channel\"], "
                                            "all(a[\"start\"] < b[\"start\"] for a, b in zip(r, r[1:])))' " +
                                            test::ShellQuote(file));
    EXPECT_EQ(read, std::to_string(kRows) + " " + std::to_string(kRows) +
                        " /archive/desk/2026/12/01/take-1.mp3 /archive/desk/2026/12/01/take-" + std::to_string(kRows) +
                        ".mp3 Line \"2\\ True\n");
}

// The table form of the same: its header and one line a row.
TEST_F(ArchiveListingTest, SeveralPagesMakeOneLineARowUnderOneHeader)
{
    std::istringstream in(list(false));
    std::size_t lines = 0, headers = 0;
    std::string last;
    for (std::string line; std::getline(in, line); ++lines) {
        headers += line.rfind("recorder\t", 0) == 0 ? 1 : 0;
        last = line;
    }
    EXPECT_EQ(lines, kRows + 1);
    EXPECT_EQ(headers, 1u);
    EXPECT_EQ(last.substr(last.rfind('\t') + 1), "/archive/desk/2026/12/01/take-" + std::to_string(kRows) + ".mp3");
}

} // namespace
} // namespace orva
