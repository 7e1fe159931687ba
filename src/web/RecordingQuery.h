#pragma once
#include "browser/CatalogueEntry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orva::web {

// What GET /api/recordings asks for: filters and a page. Times are local day counts.
struct RecordingQuery {
    std::string channel; // empty: every channel
    std::optional<double> from;
    std::optional<double> to;
    std::optional<int> status;
    std::size_t offset = 0;
    std::size_t limit = 100;
};

// A local date-time as the query gives it (2024-03-07, 2024-03-07T14:03 or 2024-03-07T14:03:10)
// as a day count; nothing when it is none of these.
std::optional<double> ParseLocalTime(const std::string& text);

// ISO 8601 with the offset from UTC in force then: 2024-03-07T14:03:10+01:00.
std::string IsoWithOffset(double localDateTime);

// IsoWithOffset for many times in a row: the zone is asked once an hour, unless the clocks
// change in that hour.
class ZoneOffsets {
public:
    std::string Iso(double localDateTime);

private:
    static long long WallSeconds(double localDateTime);
    // Seconds east of UTC at a wall-clock time (seconds since 1970 as if it were UTC).
    static long long OffsetAt(long long wall);

    long long hour_ = -(1LL << 62);
    long long hourOffset_ = 0;
    bool steady_ = false;
};

// {"total": N, "rows": [...]} of the entries that pass the filters, the page the query asks for.
std::string RecordingsJson(const std::vector<browser::CatalogueEntry>& entries, const RecordingQuery& query);
// The same for the entries at these places only (ascending), the others known not to pass.
std::string RecordingsJson(const std::vector<browser::CatalogueEntry>& entries,
                           const std::vector<std::uint32_t>& places, const RecordingQuery& query);
// The answer when the first total entries all pass: the page read straight from them.
std::string PageJson(const std::vector<browser::CatalogueEntry>& entries, std::size_t total,
                     const RecordingQuery& query);

} // namespace orva::web
