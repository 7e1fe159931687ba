/*
 * Keeps a ring of the last 50 written regions, each mapping a byte range of the stream to a range
 * of file times. TimeAt searches it newest first and interpolates inside the matching region.
 */
#include "browser/playback/PlaybackPositions.h"

namespace orva::browser {

void PlaybackPositions::AddRegion(std::uint64_t start, std::uint64_t end, std::int64_t startTime, std::int64_t endTime)
{
    entries_[next_] = Entry{start, end, startTime, endTime};
    next_ = (next_ + 1) % kEntries;
}

std::int64_t PlaybackPositions::TimeAt(std::uint64_t position) const
{
    // Newest first: where one write ends and the next begins, the next one's start counts.
    int i = next_;
    for (int n = 0; n < kEntries; ++n) {
        i = (i + kEntries - 1) % kEntries;
        const Entry& e = entries_[i];
        // The start < end test skips empty entries and unwritten slots, which are all zero.
        if (e.start <= position && position <= e.end && e.start < e.end) {
            const double part = double(position - e.start) / double(e.end - e.start);
            // Region 0–1000 bytes over times 0–10,000,000 at byte position 500 gives 5,000,000,
            // returned as 500.
            return (e.startTime + static_cast<std::int64_t>(part * double(e.endTime - e.startTime))) / 10'000;
        }
    }
    return -1;
}

void PlaybackPositions::Clear()
{
    entries_ = {};
    next_ = 0;
}

} // namespace orva::browser
