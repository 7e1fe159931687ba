#include "browser/playback/PlaybackPositions.h"

namespace orva::browser {

void PlaybackPositions::AddRegion(std::uint32_t startOffset, std::uint32_t endOffset, std::int64_t startTime,
                                  std::int64_t endTime)
{
    entries_[next_] = Entry{startOffset, endOffset, startTime, endTime};
    next_ = (next_ + 1) % kEntries;
}

std::int64_t PlaybackPositions::TimeAt(std::uint32_t offset) const
{
    // Newest first: an offset written twice belongs to the later write.
    int i = next_;
    for (int n = 0; n < kEntries; ++n) {
        i = (i + kEntries - 1) % kEntries;
        const Entry& e = entries_[i];
        if (e.startOffset <= offset && offset < e.endOffset) {
            const double part = double(offset - e.startOffset) / double(e.endOffset - e.startOffset);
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
