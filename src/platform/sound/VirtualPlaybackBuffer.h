#pragma once
#include "platform/sound/SoundServices.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orva::platform {

class VirtualPlaybackOutput;

// A virtual playback buffer: the play cursor moves only when its output moves time on, a
// looping buffer plays round and round, a one-shot buffer stops after its last byte with the
// cursor back at 0. Volume and pan are kept for tests to read. A lost buffer answers
// SoundError::StreamLost on Lock and Play until it is made anew.
class VirtualPlaybackBuffer final : public PlaybackBuffer {
public:
    VirtualPlaybackBuffer(std::shared_ptr<VirtualPlaybackOutput> output, const PcmFormat& format, std::uint32_t bytes);
    ~VirtualPlaybackBuffer() override;

    std::error_code Play(bool looping) override;
    std::error_code Stop() override;
    std::error_code GetPlayCursor(std::uint32_t& playPos) override;
    std::error_code SetPlayPosition(std::uint32_t pos) override;
    std::error_code Lock(std::uint32_t offset, std::uint32_t bytes, void*& p1, std::uint32_t& n1, void*& p2,
                         std::uint32_t& n2) override;
    std::error_code Unlock(void* p1, std::uint32_t n1, void* p2, std::uint32_t n2) override;
    std::error_code SetVolume(int hundredthsDb) override;
    std::error_code SetPan(int pan) override;

    const PcmFormat& Format() const { return format_; }
    bool Playing() const;
    int Volume() const;
    int Pan() const;

    // Called by the output with its lock held.
    void Lose();
    void ConsumeFrames(std::int64_t frames);
    void ConsumeMs(std::int64_t ms);

private:
    const std::shared_ptr<VirtualPlaybackOutput> output_;
    const PcmFormat format_;
    mutable std::mutex mutex_;
    std::condition_variable unlocked_;
    std::vector<std::uint8_t> ring_;
    std::uint32_t cursor_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    bool locked_ = false;
    bool lost_ = false;
    int volume_ = 0;
    int pan_ = 0;
    std::int64_t msCarry_ = 0;
};

} // namespace orva::platform
