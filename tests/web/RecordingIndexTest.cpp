// The recordings index answers exactly as the walk over the whole catalogue does, whatever the
// filters, the page and the order of names against starts, and follows the catalogue's changes.
#include "browser/CatalogueEntry.h"
#include "platform/DateTime.h"
#include "web/RecordingIndex.h"
#include "support/TimeZone.h"
#include "web/RecordingQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using orva::browser::CatalogueEntry;
using orva::web::RecordingIndex;
using orva::web::RecordingQuery;

namespace {

const double kDay = orva::platform::EncodeDate(2026, 3, 28);

// Names that do not sort as the starts do (the channel comes first, and "z" recordings are
// older), starts on every side of midnight, two at the same moment, statuses mixed.
std::vector<CatalogueEntry> Catalogue()
{
    std::vector<CatalogueEntry> entries;
    const char* channels[] = {"Desk", "Hall", "Lab"};
    for (int i = 0; i < 300; ++i) {
        const std::string channel = channels[i % 3];
        const std::string name = (i % 7 == 0 ? "z" : "") + channel + "-" + std::to_string(1000 + i) + ".orva";
        CatalogueEntry e(name, channel, "/rec/" + name);
        e.start = kDay - 20 + (i % 7 == 0 ? -2.0 : 0.0) + (i * 37 % 300) / 7.5; // about forty days
        e.end = e.start + 0.01;
        e.status = i % 4;
        entries.push_back(std::move(e));
    }
    CatalogueEntry same("Desk-same.orva", "Desk", "/rec/Desk-same.wav");
    same.start = kDay + 1; // midnight, as another
    entries.push_back(same);
    std::sort(entries.begin(), entries.end(),
              [](const CatalogueEntry& a, const CatalogueEntry& b) { return a.Name() < b.Name(); });
    return entries;
}

std::vector<RecordingQuery> Queries()
{
    std::vector<RecordingQuery> queries;
    const auto add = [&](std::optional<double> from, std::optional<double> to, std::string channel = {},
                         std::optional<int> status = {}, std::size_t offset = 0, std::size_t limit = 100) {
        RecordingQuery q;
        q.from = from;
        q.to = to;
        q.channel = std::move(channel);
        q.status = status;
        q.offset = offset;
        q.limit = limit;
        queries.push_back(q);
    };
    add({}, {});
    add({}, {}, {}, {}, 250, 40);
    add({}, {}, "Hall");
    add({}, {}, {}, 2, 10, 5);
    add(kDay + 1, kDay + 2); // one day, bounds at midnight
    add(kDay + 1, kDay + 1); // empty range
    add(kDay + 2, kDay + 1); // reversed
    add(kDay + 0.5, {});     // from only
    add({}, kDay - 0.5);     // to only
    add(kDay + 1, kDay + 1.5, "Lab", 1);
    add(kDay - 10, kDay + 10, {}, {}, 3, 7); // wider than the catalogue
    add(kDay + 100, {});                     // after everything
    add({}, kDay - 100);                     // before everything
    add(kDay + 1.25, kDay + 1.2500001, {}, {}, 0, 1000);
    add(kDay + 3, kDay + 4, {}, {}, 1000, 10); // a page past the end
    return queries;
}

void ExpectSameAnswers(const RecordingIndex& index, const std::vector<CatalogueEntry>& entries, const char* what)
{
    int n = 0;
    for (const RecordingQuery& q : Queries()) {
        SCOPED_TRACE(std::string(what) + ", query " + std::to_string(n++));
        EXPECT_EQ(index.Json(entries, q), orva::web::RecordingsJson(entries, q));
    }
}

} // namespace

TEST(RecordingIndex, AnswersAsTheWholeCatalogueDoesForEveryQuery)
{
    std::vector<CatalogueEntry> entries = Catalogue();
    RecordingIndex index;
    index.Update(entries, 1);
    ExpectSameAnswers(index, entries, "built");

    // Status and end change in place without a new layout: read from the entries.
    for (CatalogueEntry& e : entries)
        e.status = (e.status + 1) % 4;
    index.Update(entries, 1);
    ExpectSameAnswers(index, entries, "statuses changed");

    // A recording added and one removed: a new layout.
    CatalogueEntry late("Hall-late.orva", "Hall", "/rec/Hall-late.wav");
    late.start = kDay + 1.75;
    entries.insert(
        std::lower_bound(entries.begin(), entries.end(), late,
                         [](const CatalogueEntry& a, const CatalogueEntry& b) { return a.Name() < b.Name(); }),
        late);
    entries.erase(entries.begin() + 5);
    index.Update(entries, 2);
    ExpectSameAnswers(index, entries, "added and removed");
}

TEST(RecordingIndex, OddStartsAndAnEmptyCatalogueAnswerAsTheWalkDoes)
{
    const struct {
        const char* what;
        double start;
    } odd[] = {{"no start at all", std::numeric_limits<double>::quiet_NaN()},
               {"a date centuries away", kDay + 200 * 366},
               {"an infinite start", std::numeric_limits<double>::infinity()}};
    for (const auto& o : odd) {
        std::vector<CatalogueEntry> entries = Catalogue();
        entries.back().start = o.start;
        RecordingIndex index;
        index.Update(entries, 7);
        ExpectSameAnswers(index, entries, o.what);
    }
    RecordingIndex index;
    index.Update({}, 0);
    ExpectSameAnswers(index, {}, "empty");
}

// Each row's start names its moment: the offset is the zone's at that wall-clock time, whole
// minutes, whatever fraction of a second the recording began at, and across a change of the
// clocks.
TEST(RecordingStart, CarriesTheZonesOffsetAtThatTime)
{
    const orva::test::InTimeZone zone("America/New_York");
    const double half = 0.6 / 86400;
    const struct {
        double start;
        const char* iso;
    } cases[] = {
        {orva::platform::EncodeDate(2026, 1, 15) + orva::platform::EncodeTime(14, 3, 10) + half,
         "2026-01-15T14:03:10-05:00"},
        {orva::platform::EncodeDate(2026, 7, 15) + orva::platform::EncodeTime(9, 0, 0) + half,
         "2026-07-15T09:00:00-04:00"},
        // 8 March 2026: 02:00 EST becomes 03:00 EDT.
        {orva::platform::EncodeDate(2026, 3, 8) + orva::platform::EncodeTime(1, 59, 59), "2026-03-08T01:59:59-05:00"},
        {orva::platform::EncodeDate(2026, 3, 8) + orva::platform::EncodeTime(3, 0, 0), "2026-03-08T03:00:00-04:00"},
        {orva::platform::EncodeDate(2026, 3, 8) + orva::platform::EncodeTime(3, 59, 59) + half,
         "2026-03-08T03:59:59-04:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orva::web::IsoWithOffset(c.start), c.iso);

    // The rows of one page share the work of the zone; each still gets its own offset.
    std::vector<CatalogueEntry> entries;
    for (const auto& c : cases) {
        entries.emplace_back(std::string("r") + c.iso + ".orva", "Desk", "/rec/r.wav");
        entries.back().start = c.start;
    }
    const std::string json = orva::web::RecordingsJson(entries, RecordingQuery{});
    for (const auto& c : cases)
        EXPECT_NE(json.find(std::string("\"start\":\"") + c.iso + "\""), std::string::npos) << c.iso << "\n" << json;
}
