#pragma once
#include "platform/sound/SoundServices.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace orva::platform {

class VirtualPlaybackBuffer;

// The operations of the virtual playback path that a test can make fail.
enum class VirtualPlaybackOp {
    CreatePlayback,
    CreateBuffer,
    Play,
    Stop,
    GetPlayCursor,
    SetPlayPosition,
    Lock,
    Unlock,
    SetVolume,
    SetPan,
    Count
};

// One output of the virtual sound layer, as a test sees it: time moves only through
// AdvanceFrames / AdvanceMs (or the services' clock), and every playing buffer then moves its
// play cursor on and hands the bytes it passed to Played(), so a test can check what was heard.
class VirtualPlaybackOutput {
public:
    VirtualPlaybackOutput(std::string id, std::string description);
    VirtualPlaybackOutput(const VirtualPlaybackOutput&) = delete;
    VirtualPlaybackOutput& operator=(const VirtualPlaybackOutput&) = delete;

    const std::string& Id() const { return id_; }
    const std::string& Description() const { return description_; }

    void SetFailure(VirtualPlaybackOp op, SoundError error);
    void ClearFailure(VirtualPlaybackOp op);
    std::error_code Failure(VirtualPlaybackOp op) const;

    // Every buffer alive now loses its memory: Lock and Play answer SoundError::StreamLost from
    // then on, as when another program takes the device.
    void LoseBuffers();

    // Waits while the writer holds a lock on a buffer, as the writer never waits for the output.
    void AdvanceFrames(std::int64_t frames);
    void AdvanceMs(std::int64_t ms);

    // Everything played so far, in the order it was played, and the buffers' state.
    std::vector<std::uint8_t> Played() const;
    void ClearPlayed();
    int OpenBuffers() const;
    int PlayingBuffers() const;

private:
    friend class VirtualPlaybackBuffer;
    void registerBuffer(VirtualPlaybackBuffer* buffer);
    void unregisterBuffer(VirtualPlaybackBuffer* buffer);
    void appendPlayed(const std::uint8_t* bytes, size_t count); // called with mutex_ held

    const std::string id_;
    const std::string description_;
    std::array<std::atomic<int>, static_cast<size_t>(VirtualPlaybackOp::Count)> failures_{};

    mutable std::mutex mutex_;
    std::vector<VirtualPlaybackBuffer*> buffers_;
    std::vector<std::uint8_t> played_;
};

} // namespace orva::platform
