#pragma once
#include <array>
#include <cstdint>

namespace orva::browser {

// Which part of the stream went into which part of the playback ring: the last 50 writes,
// enough to cover the whole ring at the refill rate. Lets the channel turn its play cursor into
// playing time without asking the decoder.
class PlaybackPositions {
public:
    static constexpr int kEntries = 50;

    void AddRegion(std::uint32_t startOffset, std::uint32_t endOffset, std::int64_t startTime, std::int64_t endTime);
    // Milliseconds at a ring offset; -1 when no entry covers it.
    std::int64_t TimeAt(std::uint32_t offset) const;
    void Clear();

private:
    struct Entry {
        std::uint32_t startOffset = 0, endOffset = 0;
        std::int64_t startTime = 0, endTime = 0;
    };
    std::array<Entry, kEntries> entries_{};
    int next_ = 0;
};

} // namespace orva::browser
