#pragma once
#include "platform/sound/PulseContext.h"
#include "platform/sound/PulsePlaybackRing.h"
#include "platform/sound/SoundServices.h"

#include <pulse/stream.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace orva::platform {

// A playback buffer played through a PulseAudio playback stream. The stream stays connected
// (corked while stopped) and asks for audio on the loop thread, which the ring renders from the
// buffer's memory. When the stream fails (server gone, sink removed) the buffer is lost: Lock
// and Play answer SoundError::StreamLost, and the owner makes a new one.
class PulsePlaybackBuffer final : public PlaybackBuffer {
public:
    // sink: the sink's name, empty for the server's default sink.
    static std::error_code Create(std::shared_ptr<PulseContext> context, const std::string& sink,
                                  const PcmFormat& format, std::uint32_t bytes, std::unique_ptr<PlaybackBuffer>& out);
    ~PulsePlaybackBuffer() override;

    std::error_code Play(bool looping) override;
    std::error_code Stop() override;
    std::error_code GetPlayCursor(std::uint32_t& playPos) override;
    std::error_code SetPlayPosition(std::uint32_t pos) override;
    std::error_code Lock(std::uint32_t offset, std::uint32_t bytes, void*& p1, std::uint32_t& n1, void*& p2,
                         std::uint32_t& n2) override;
    std::error_code Unlock(void* p1, std::uint32_t n1, void* p2, std::uint32_t n2) override;
    std::error_code SetVolume(int hundredthsDb) override;
    std::error_code SetPan(int pan) override;

private:
    PulsePlaybackBuffer(std::shared_ptr<PulseContext> context, std::string sink, const PcmFormat& format,
                        std::uint32_t bytes);
    std::error_code connect();
    std::error_code cork(bool corked);
    std::error_code flush();
    std::error_code applyVolume();
    std::optional<std::uint64_t> latency() const;
    void feed(std::size_t bytes);
    void stopAtEnd();
    std::string label() const;
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onState(pa_stream* stream, void* self);
    static void onUnderflow(pa_stream* stream, void* self);
    static void onOverflow(pa_stream* stream, void* self);

    std::shared_ptr<PulseContext> context_;
    std::string sink_;
    PcmFormat format_;
    PulsePlaybackRing ring_; // guarded by the loop's lock, apart from Lock/Unlock
    pa_stream* stream_ = nullptr;
    int volume_ = 0;
    int pan_ = 0;
    bool ready_ = false;
    std::atomic<bool> lost_{false};
};

} // namespace orva::platform
