#pragma once
#include "platform/sound/PulseContext.h"
#include "platform/sound/SoundServices.h"

#include <pulse/stream.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace orva::platform {

// A playback stream on a PulseAudio sink. It stays connected (corked while stopped); on the
// loop thread it pulls what the server asks for from its source, mono made stereo so that
// both sides can be set apart. When the stream fails (server gone, sink removed) it is lost.
class PulsePlaybackStream final : public PlaybackStream {
public:
    // sink: the sink's name, empty for the server's default sink.
    static std::error_code Open(std::shared_ptr<PulseContext> context, const std::string& sink, const PcmFormat& format,
                                PlaybackSource& source, std::unique_ptr<PlaybackStream>& out);
    ~PulsePlaybackStream() override;

    std::error_code Start() override;
    std::error_code Stop() override;
    std::uint64_t HeardBytes() override;
    bool Lost() const override { return lost_.load(std::memory_order_acquire); }
    std::error_code SetGains(double left, double right) override;

private:
    PulsePlaybackStream(std::shared_ptr<PulseContext> context, std::string sink, const PcmFormat& format,
                        PlaybackSource& source);
    std::error_code connect();
    std::uint64_t heardLocked();
    void feed(std::size_t bytes);
    void render(std::uint8_t* out, std::size_t outBytes);
    std::string label() const;
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onState(pa_stream* stream, void* self);
    static void onUnderflow(pa_stream* stream, void* self);
    static void onOverflow(pa_stream* stream, void* self);

    std::shared_ptr<PulseContext> context_;
    std::string sink_;
    PcmFormat format_;
    PlaybackSource& source_;
    pa_stream* stream_ = nullptr;
    // The rest under the loop's lock.
    bool playing_ = false;
    bool ready_ = false;
    std::uint64_t pulled_ = 0;          // source bytes since Start
    std::uint64_t written_ = 0;         // source bytes since Start, silence included
    std::uint64_t heard_ = 0;           // source bytes; never goes back
    std::vector<std::uint8_t> scratch_; // a mono source's pull, sized once
    std::atomic<bool> lost_{false};
};

} // namespace orva::platform
