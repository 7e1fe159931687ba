#pragma once
#include "platform/sound/SoundServices.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orva::test {

// A playback source over fixed bytes: hands them out in order, round and round when looping,
// once otherwise (the stream then plays silence). Pulled on the stream's thread.
class ByteSource final : public platform::PlaybackSource {
public:
    ByteSource(std::vector<std::uint8_t> bytes, bool looping) : bytes_(std::move(bytes)), looping_(looping) {}

    std::size_t Pull(std::uint8_t* out, std::size_t count) override
    {
        std::uint64_t at = pulled_.load();
        std::size_t done = 0;
        while (done < count && !bytes_.empty() && (looping_ || at < bytes_.size())) {
            const std::size_t from = static_cast<std::size_t>(at % bytes_.size());
            const std::size_t n = std::min(count - done, bytes_.size() - from);
            std::memcpy(out + done, bytes_.data() + from, n);
            done += n;
            at += n;
        }
        pulled_.store(at);
        return done;
    }

    std::uint64_t Pulled() const { return pulled_.load(); }

private:
    const std::vector<std::uint8_t> bytes_;
    const bool looping_;
    std::atomic<std::uint64_t> pulled_{0};
};

} // namespace orva::test
