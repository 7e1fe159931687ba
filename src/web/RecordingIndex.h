#pragma once
#include "browser/CatalogueEntry.h"
#include "web/RecordingQuery.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orva::web {

// Answers GET /api/recordings without walking the whole catalogue for a time range: the
// recordings' places in the catalogue (sorted by sidecar name) grouped by the day they start,
// in the catalogue's order within each day, so a range is a few days' lists merged; the rows
// come in sidecar-name order and the answer is exactly RecordingsJson's. Status and end are
// read from the entries, so only a change of the catalogue's layout (a recording added or
// removed, a start moved) makes it build the lists again, in one pass without sorting.
class RecordingIndex {
public:
    // Brings the index up to date with the entries of a catalogue whose Layout() is layout.
    void Update(const std::vector<browser::CatalogueEntry>& entries, std::uint64_t layout);
    // RecordingsJson(entries, query), for the entries of the last Update.
    std::string Json(const std::vector<browser::CatalogueEntry>& entries, const RecordingQuery& query) const;

private:
    void build(const std::vector<browser::CatalogueEntry>& entries);
    // The places of the entries that may start in [from, to), in catalogue order; false when
    // walking the whole catalogue is cheaper.
    bool candidates(const RecordingQuery& query, std::vector<std::uint32_t>& out) const;

    std::uint64_t layout_ = std::numeric_limits<std::uint64_t>::max();
    std::size_t size_ = 0;
    bool usable_ = false; // false: a start too odd to group by day; every query walks
    std::int64_t firstDay_ = 0;
    std::vector<std::uint32_t> dayStarts_; // where each day's places begin in places_ (one more at the end)
    std::vector<std::uint32_t> places_;
};

} // namespace orva::web
