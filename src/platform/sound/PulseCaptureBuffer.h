#pragma once
#include "platform/sound/PulseCaptureRing.h"
#include "platform/sound/PulseContext.h"
#include "platform/sound/SoundServices.h"

#include <pulse/stream.h>

#include <atomic>
#include <memory>
#include <string>

namespace orva::platform {

// A looping capture buffer fed by a PulseAudio record stream. The stream delivers audio in
// small fragments on the loop thread; each is copied into the ring, which moves the read
// position on and sets the events of the notification positions it passes. When the stream
// fails (server gone, source removed) the failure is logged, the reader is woken once, and
// the read position answers DSERR_NODRIVER from then on.
class PulseCaptureBuffer final : public CaptureBuffer {
public:
    // source: the source's name, empty for the server's default source.
    static SoundResult Create(std::shared_ptr<PulseContext> context, const std::string& source,
                              const PcmFormat& format, std::uint32_t bytes, std::unique_ptr<CaptureBuffer>& out);
    ~PulseCaptureBuffer() override;

    SoundResult SetNotificationPositions(const std::vector<NotifyPosition>& positions) override;
    SoundResult Start() override;
    SoundResult Stop() override;
    SoundResult GetReadPosition(std::uint32_t& readPos) override;
    SoundResult Lock(std::uint32_t offset, std::uint32_t bytes, void*& p1, std::uint32_t& n1, void*& p2,
                     std::uint32_t& n2) override;
    SoundResult Unlock(void* p1, std::uint32_t n1, void* p2, std::uint32_t n2) override;

private:
    PulseCaptureBuffer(std::shared_ptr<PulseContext> context, std::string source, const PcmFormat& format,
                       std::uint32_t bytes);
    SoundResult connect(const pa_sample_spec& spec);
    SoundResult cork(bool corked);
    void takeAudio();
    std::string label() const;
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    static void onState(pa_stream* stream, void* self);

    std::shared_ptr<PulseContext> context_;
    std::string source_;
    PcmFormat format_;
    PulseCaptureRing ring_;
    pa_stream* stream_ = nullptr;
    bool running_ = false;   // guarded by the loop's lock
    bool ready_ = false;     // guarded by the loop's lock
    std::atomic<bool> failed_{false};
};

} // namespace orva::platform
