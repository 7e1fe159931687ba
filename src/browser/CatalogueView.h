#pragma once
#include "browser/CatalogueEntry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orva::browser {

// The filters of the browser. Dates are calendar day numbers (DayOf).
struct CatalogueFilter {
    bool byName = false;
    std::string text; // matched inside the channel name, ASCII letters without case
    bool byDate = false;
    std::int64_t fromDay = 0;
    std::int64_t toDay = 0;
};

// A name filter matches when its text occurs in the channel name, ignoring the case of ASCII
// letters; an empty text matches no name. A date filter shows a recording whose span of
// days touches the range, both ends included.
bool Matches(const CatalogueEntry& e, const CatalogueFilter& f);
// The same for a recording known by its channel's name and its local start and end.
bool Matches(std::string_view channel, double start, double end, const CatalogueFilter& f);

// The browser's columns, in order.
enum CatalogueColumn { ColChannel, ColDate, ColTime, ColDuration, ColFormat, ColStatus, kColumnCount };

// The rows the window shows: indices into the catalogue's entries, filtered and sorted. The
// order is a strict weak ordering by the column's key; equal keys fall back to the start
// time, then the sidecar name, so ties always come out the same way.
class CatalogueView {
public:
    void Rebuild(const std::vector<CatalogueEntry>& entries, const CatalogueFilter& filter);
    void Sort(const std::vector<CatalogueEntry>& entries, int column, bool ascending);
    // A click on a column header: the sort column clicked again turns the direction, another
    // column sorts in the direction last used.
    void SortByColumn(const std::vector<CatalogueEntry>& entries, int column);
    // < 0, 0 or > 0 as a sorts before, with or after b in the column's ascending order,
    // before the tie-breaks.
    static int CompareKey(const CatalogueEntry& a, const CatalogueEntry& b, int column);

    const std::vector<std::uint32_t>& Rows() const { return rows_; }
    std::vector<std::uint32_t>& Rows() { return rows_; }
    std::size_t Size() const { return rows_.size(); }
    bool SortAscending() const { return ascending_; }

private:
    static std::int64_t keyOf(const CatalogueEntry& e, int column);

    std::vector<std::uint32_t> rows_;
    int column_ = ColChannel;
    bool ascending_ = true;
};

} // namespace orva::browser
