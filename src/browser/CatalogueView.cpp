#include "browser/CatalogueView.h"

#include <algorithm>

namespace orva::browser {

namespace {

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

int compareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = upper(a[i]), y = upper(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool containsNoCase(std::string_view hay, std::string_view needle)
{
    if (needle.empty() || needle.size() > hay.size())
        return false;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && upper(hay[i + k]) == upper(needle[k]))
            ++k;
        if (k == needle.size())
            return true;
    }
    return false;
}

// Status texts in the order their texts sort: "", "Compressing...", "FAIL", "Ready",
// "Recording...".
int statusRank(std::int32_t status)
{
    switch (status) {
    case 2: return 1;
    case 4: return 2;
    case 3: return 3;
    case 1: return 4;
    default: return 0;
    }
}

template <class T>
int cmp(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

std::int64_t durationSeconds(const CatalogueEntry& e)
{
    // The text drops whole days, so its order is the order of the rest.
    const std::int64_t s = SecondOfDay(e.end - e.start);
    return s;
}

} // namespace

bool Matches(const CatalogueEntry& e, const CatalogueFilter& f)
{
    if (f.byName && !containsNoCase(e.Channel(), f.text))
        return false;
    if (f.byDate && (f.fromDay > DayOf(e.end) || f.toDay < DayOf(e.start)))
        return false;
    return true;
}

int CatalogueView::CompareKey(const CatalogueEntry& a, const CatalogueEntry& b, int column)
{
    switch (column) {
    case ColChannel: return compareNoCase(a.Channel(), b.Channel());
    case ColDate: return cmp(DayOf(a.start), DayOf(b.start));
    case ColTime: return cmp(SecondOfDay(a.start), SecondOfDay(b.start));
    case ColDuration: return cmp(durationSeconds(a), durationSeconds(b));
    case ColFormat: return cmp(a.mp3 ? 0 : 1, b.mp3 ? 0 : 1); // "MP3" before "WAV"
    case ColStatus: return cmp(statusRank(a.status), statusRank(b.status));
    default: return 0;
    }
}

void CatalogueView::Rebuild(const std::vector<CatalogueEntry>& entries, const CatalogueFilter& filter)
{
    rows_.clear();
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        if (Matches(entries[i], filter))
            rows_.push_back(i);
    Sort(entries, column_, ascending_);
}

void CatalogueView::HeaderClick(const std::vector<CatalogueEntry>& entries, int column)
{
    Sort(entries, column, column == column_ ? !ascending_ : ascending_);
}

void CatalogueView::Sort(const std::vector<CatalogueEntry>& entries, int column, bool ascending)
{
    column_ = column;
    ascending_ = ascending;
    std::sort(rows_.begin(), rows_.end(), [&](std::uint32_t x, std::uint32_t y) {
        const CatalogueEntry& a = entries[x];
        const CatalogueEntry& b = entries[y];
        const int c = CompareKey(a, b, column);
        if (c != 0)
            return ascending ? c < 0 : c > 0;
        if (a.start != b.start)
            return a.start < b.start;
        return a.Name() < b.Name();
    });
}

} // namespace orva::browser
