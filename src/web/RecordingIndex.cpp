#include "web/RecordingIndex.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <tuple>

namespace orva::web {

namespace {

// More days than this between the first and last start: a damaged sidecar's date, and a
// day list that would cost more than it saves.
constexpr std::int64_t kMaxDays = 100 * 366;

} // namespace

void RecordingIndex::Update(const std::vector<browser::CatalogueEntry>& entries, std::uint64_t layout)
{
    if (layout == layout_ && entries.size() == size_)
        return;
    build(entries);
    layout_ = layout;
    size_ = entries.size();
}

// A counting sort by day: stable, so each day keeps the catalogue's order.
void RecordingIndex::build(const std::vector<browser::CatalogueEntry>& entries)
{
    usable_ = false;
    dayStarts_.clear();
    places_.clear();
    if (entries.empty() || entries.size() >= std::numeric_limits<std::uint32_t>::max())
        return;
    double low = entries.front().start, high = low;
    for (const browser::CatalogueEntry& e : entries) {
        if (!std::isfinite(e.start))
            return;
        low = std::min(low, e.start);
        high = std::max(high, e.start);
    }
    if (high - low > double(kMaxDays))
        return;
    firstDay_ = static_cast<std::int64_t>(std::floor(low));
    const auto dayOf = [this](double start) {
        return static_cast<std::size_t>(static_cast<std::int64_t>(std::floor(start)) - firstDay_);
    };
    dayStarts_.assign(dayOf(high) + 2, 0);
    for (const browser::CatalogueEntry& e : entries)
        ++dayStarts_[dayOf(e.start) + 1];
    for (std::size_t d = 1; d < dayStarts_.size(); ++d)
        dayStarts_[d] += dayStarts_[d - 1];
    places_.resize(entries.size());
    std::vector<std::uint32_t> next(dayStarts_.begin(), dayStarts_.end() - 1);
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        places_[next[dayOf(entries[i].start)]++] = i;
    usable_ = true;
}

bool RecordingIndex::candidates(const RecordingQuery& query, std::vector<std::uint32_t>& out) const
{
    if (!usable_ || (!query.from && !query.to))
        return false;
    const std::int64_t days = static_cast<std::int64_t>(dayStarts_.size()) - 1;
    // The days that may hold a start in [from, to): a start before a midnight "to" lies in the
    // day before it.
    std::int64_t first = 0, last = days - 1;
    if (query.from && std::isfinite(*query.from))
        first = std::max<std::int64_t>(
            first, static_cast<std::int64_t>(std::max(std::floor(*query.from) - double(firstDay_), -1.0)));
    if (query.to && std::isfinite(*query.to))
        last = std::min<std::int64_t>(
            last, static_cast<std::int64_t>(std::min(std::ceil(*query.to) - 1 - double(firstDay_), double(days))));
    if (first > last)
        return true;
    const std::size_t count =
        dayStarts_[static_cast<std::size_t>(last) + 1] - dayStarts_[static_cast<std::size_t>(first)];
    // Most of the catalogue: its own walk is quicker than a merge.
    if (count > size_ / 8)
        return false;
    out.reserve(count);
    // Each day's list is in catalogue order: merged, so are the candidates.
    using Cursor = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>; // place, at, end in places_
    std::priority_queue<Cursor, std::vector<Cursor>, std::greater<>> heads;
    for (auto d = static_cast<std::size_t>(first); d <= static_cast<std::size_t>(last); ++d)
        if (dayStarts_[d] < dayStarts_[d + 1])
            heads.emplace(places_[dayStarts_[d]], dayStarts_[d], dayStarts_[d + 1]);
    while (!heads.empty()) {
        const auto [place, at, end] = heads.top();
        heads.pop();
        out.push_back(place);
        if (at + 1 < end)
            heads.emplace(places_[at + 1], at + 1, end);
    }
    return true;
}

std::string RecordingIndex::Json(const std::vector<browser::CatalogueEntry>& entries, const RecordingQuery& query) const
{
    if (entries.size() != size_)
        return RecordingsJson(entries, query);
    // No filter: every entry passes, and the page is where the offset says.
    if (query.channel.empty() && !query.from && !query.to && !query.status)
        return PageJson(entries, entries.size(), query);
    std::vector<std::uint32_t> places;
    if (!candidates(query, places))
        return RecordingsJson(entries, query);
    return RecordingsJson(entries, places, query);
}

} // namespace orva::web
