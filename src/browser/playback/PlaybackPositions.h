#pragma once
#include <array>
#include <cstdint>

namespace orva::browser {

// Which part of the file went where in the player's stream of bytes (counted from priming, so
// a lap of the ring never looks like another): the last 50 writes, enough to cover the whole
// ring at the refill rate. Lets the player turn what was heard into playing time without
// asking the decoder.
class PlaybackPositions {
public:
    static constexpr int kEntries = 50;

    void AddRegion(std::uint64_t start, std::uint64_t end, std::int64_t startTime, std::int64_t endTime);
    // Milliseconds at a position; a region's end counts as its own, so everything written
    // having been heard is the end time of the last write. -1 when no entry covers it.
    std::int64_t TimeAt(std::uint64_t position) const;
    void Clear();

private:
    struct Entry {
        std::uint64_t start = 0, end = 0;
        std::int64_t startTime = 0, endTime = 0;
    };
    std::array<Entry, kEntries> entries_{};
    int next_ = 0;
};

} // namespace orva::browser
