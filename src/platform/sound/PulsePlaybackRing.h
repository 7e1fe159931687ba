#pragma once
#include "platform/sound/SoundServices.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orva::platform {

// A playback buffer's memory and its play position, apart from where the audio goes. The
// application writes into the memory (Lock/Unlock); while playing, Render feeds the sound
// server from the feed position on, wrapping at the end when looping, silence after the end
// otherwise. The server holds on to what it was fed for a while (its latency), so the play
// cursor is where the feed was that long ago: never ahead of what the server already has, which
// keeps the application from overwriting audio that has not been handed over yet.
// Mono buffers are fed as stereo with both sides alike, so that panning works on them too.
// The owner serialises all calls except Lock and Unlock.
class PulsePlaybackRing {
public:
    PulsePlaybackRing(const PcmFormat& format, std::uint32_t bytes);

    std::uint32_t Size() const { return static_cast<std::uint32_t>(memory_.size()); }
    // Bytes of the stereo output per byte of this buffer.
    int OutputFactor() const { return 2 / format_.channels; }

    std::error_code Lock(std::uint32_t offset, std::uint32_t bytes, void*& p1, std::uint32_t& n1, void*& p2,
                         std::uint32_t& n2);
    std::error_code Unlock(void* p1, std::uint32_t n1, void* p2, std::uint32_t n2);

    bool Playing() const { return playing_; }
    // Starts feeding from the play cursor.
    void Start(bool looping);
    bool Looping() const { return looping_; }
    // latencyUsec: how long the server takes to play what it is fed now; unknown right after
    // a start, when the cursor is taken to be where the start was.
    void Stop(std::optional<std::uint64_t> latencyUsec);
    // Moves the cursor; while playing the feed starts again from there.
    void SetPosition(std::uint32_t position);
    std::uint32_t Cursor(std::optional<std::uint64_t> latencyUsec) const;
    // A buffer played once has reached its end once everything up to the end has been heard;
    // it then stops with the cursor at the start.
    bool ReachedEnd(std::optional<std::uint64_t> latencyUsec) const;
    void Finish();

    // Writes outBytes (whole stereo frames) of output into out.
    void Render(std::uint8_t* out, std::size_t outBytes);

private:
    std::uint64_t played(std::optional<std::uint64_t> latencyUsec) const;

    PcmFormat format_;
    std::uint8_t silence_;
    std::vector<std::uint8_t> memory_;
    bool playing_ = false;
    bool looping_ = false;
    std::uint32_t cursor_ = 0; // while stopped
    std::uint32_t start_ = 0;  // where the current feed began
    std::uint32_t feed_ = 0;   // next byte to feed
    bool fedEnd_ = false;      // played once: the end has been fed, silence follows
    std::uint64_t sent_ = 0;   // bytes of this buffer (silence included) fed since start_
};

} // namespace orva::platform
