/*
 * Filters the catalogue's entries into a list of row indices and sorts it by one column. Rebuild
 * filters and then sorts with the remembered column and direction, while SortByColumn and Sort
 * only reorder the rows already chosen. Sort reduces each row to an integer key, its start and its
 * index first, so the comparator touches strings only for final ties. The indices point into the
 * vector passed in, so each call must get the same vector, and the rows go stale once that vector
 * changes.
 */
#include "browser/CatalogueView.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace orva::browser {

namespace {

// Folds only ASCII a–z; every other byte, UTF-8 ones included, stays as it is.
char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

int compareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned bytes, so bytes from 0x80 up sort after ASCII, matching
        // std::string's comparison in Sort; a prefix sorts first.
        const unsigned char x = upper(a[i]), y = upper(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool containsNoCase(std::string_view hay, std::string_view needle)
{
    // An empty text matches nothing, as the filter promises.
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

// Format texts in the order their texts sort: "FLAC", "MP3", "Opus", "WAV".
int formatRank(int outputKind)
{
    // Kind 1 and any unknown kind rank as MP3, the name FormatExtension gives them.
    switch (outputKind) {
    case 3: return 0;
    case 2: return 2;
    case 0: return 3;
    default: return 1;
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
    return Matches(e.Channel(), e.start, e.end, f);
}

bool Matches(std::string_view channel, double start, double end, const CatalogueFilter& f)
{
    if (f.byName && !containsNoCase(channel, f.text))
        return false;
    // Day-range overlap: a recording from day 10 to day 12 matches a range from 12 to 20 but not
    // one starting at 13.
    if (f.byDate && (f.fromDay > DayOf(end) || f.toDay < DayOf(start)))
        return false;
    return true;
}

// The sort key of the columns other than the channel.
std::int64_t CatalogueView::keyOf(const CatalogueEntry& e, int column)
{
    switch (column) {
    case ColDate: return DayOf(e.start);
    case ColTime: return SecondOfDay(e.start);
    case ColDuration: return durationSeconds(e);
    case ColFormat: return formatRank(e.outputKind);
    case ColStatus: return statusRank(e.status);
    // An unknown column gives every row key 0, leaving the order to the start and name tie-breaks.
    default: return 0;
    }
}

int CatalogueView::CompareKey(const CatalogueEntry& a, const CatalogueEntry& b, int column)
{
    if (column == ColChannel)
        return compareNoCase(a.Channel(), b.Channel());
    return cmp(keyOf(a, column), keyOf(b, column));
}

void CatalogueView::Rebuild(const std::vector<CatalogueEntry>& entries, const CatalogueFilter& filter)
{
    rows_.clear();
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        if (Matches(entries[i], filter))
            rows_.push_back(i);
    Sort(entries, column_, ascending_);
}

void CatalogueView::SortByColumn(const std::vector<CatalogueEntry>& entries, int column)
{
    // Example: sorted by Date ascending, a click on Date sorts descending; a click on Time next
    // also sorts descending.
    Sort(entries, column, column == column_ ? !ascending_ : ascending_);
}

// Each row's key is worked out once, so sorting a hundred thousand rows compares numbers: the
// channel column ranks the distinct names (a logger has a few dozen) by their folded text.
void CatalogueView::Sort(const std::vector<CatalogueEntry>& entries, int column, bool ascending)
{
    // Stored before sorting, so a later Rebuild re-sorts the same way.
    column_ = column;
    ascending_ = ascending;
    struct Key {
        std::int64_t key;
        double start;
        std::uint32_t row;
    };
    std::vector<Key> keys;
    keys.reserve(rows_.size());
    if (column == ColChannel) {
        std::unordered_map<std::string, std::int64_t> rank;
        std::vector<std::string> folded(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const std::string_view name = entries[rows_[i]].Channel();
            folded[i].resize(name.size());
            std::transform(name.begin(), name.end(), folded[i].begin(), upper);
            // The rank is a placeholder here; rows with the same folded name share one map entry.
            rank.emplace(folded[i], 0);
        }
        std::vector<const std::string*> distinct;
        distinct.reserve(rank.size());
        // These pointers to map keys stay valid: the later rank[] lookups only find existing keys
        // and insert nothing.
        for (const auto& [name, r] : rank)
            distinct.push_back(&name);
        std::sort(distinct.begin(), distinct.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        for (std::size_t r = 0; r < distinct.size(); ++r)
            rank[*distinct[r]] = static_cast<std::int64_t>(r);
        for (std::size_t i = 0; i < rows_.size(); ++i)
            keys.push_back({rank[folded[i]], entries[rows_[i]].start, rows_[i]});
    } else {
        for (const std::uint32_t row : rows_)
            keys.push_back({keyOf(entries[row], column), entries[row].start, row});
    }
    // The direction flips only the key; ties always run by ascending start and then by name.
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.key != b.key)
            return ascending ? a.key < b.key : a.key > b.key;
        if (a.start != b.start)
            return a.start < b.start;
        return entries[a.row].Name() < entries[b.row].Name();
    });
    for (std::size_t i = 0; i < keys.size(); ++i)
        rows_[i] = keys[i].row;
}

} // namespace orva::browser
