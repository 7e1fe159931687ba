#pragma once
#include "platform/sound/SoundServices.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace orva::platform {

class VirtualPlaybackStream;

// The operations of the virtual playback path that a test can make fail.
enum class VirtualPlaybackOp { CreatePlayback, OpenStream, Start, Stop, SetGains, Count };

// One output of the virtual sound layer, as a test sees it: time moves only through
// AdvanceFrames / AdvanceMs (or the services' clock), and every playing stream then pulls that
// much from its source and hands it to Played(), so a test can check what was heard.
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

    // Every stream open now is lost, as when the device goes: Start answers
    // SoundError::StreamLost from then on.
    void LoseStreams();

    void AdvanceFrames(std::int64_t frames);
    void AdvanceMs(std::int64_t ms);

    // Everything played so far, in the order it was played, and the streams' state.
    std::vector<std::uint8_t> Played() const;
    void ClearPlayed();
    int OpenStreams() const;
    int PlayingStreams() const;

private:
    friend class VirtualPlaybackStream;
    void registerStream(VirtualPlaybackStream* stream);
    void unregisterStream(VirtualPlaybackStream* stream);
    void appendPlayed(const std::uint8_t* bytes, size_t count); // called with mutex_ held

    const std::string id_;
    const std::string description_;
    std::array<std::atomic<int>, static_cast<size_t>(VirtualPlaybackOp::Count)> failures_{};

    mutable std::mutex mutex_;
    std::vector<VirtualPlaybackStream*> streams_;
    std::vector<std::uint8_t> played_;
};

} // namespace orva::platform
