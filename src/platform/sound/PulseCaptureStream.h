#pragma once
#include "platform/Clock.h"
#include "platform/sound/CaptureArrival.h"
#include "platform/sound/CaptureRing.h"
#include "platform/sound/PulseContext.h"
#include "platform/sound/SoundServices.h"

#include <pulse/stream.h>

#include <atomic>
#include <memory>
#include <string>

namespace orva::platform {

// A capture stream on a PulseAudio record stream. The server delivers audio in fragments on
// the loop thread; each goes into the ring, which wakes the reader once a wake's worth waits.
// Audio the ring has no room for waits in the server's stream rather than overwrite what was
// not read. Each piece's capture
// time is noted (CaptureArrival: from its arrival, or, after the program was held up, from the
// audio before it), so the reader can tell when any byte in the ring was captured; a break in
// the audio is logged once, with its length and what became of it.
//
// A source may deliver its first audio a while after the stream is started: a sink's monitor,
// for one, has nothing to give until the sink next renders, up to two seconds later. That time
// is given to the ring as silence when the first audio comes, so the ring's audio runs with the
// clock from the moment capturing was started. When the stream
// fails (server gone, source removed) the failure is logged, the reader is woken once, and
// Available answers SoundError::ServerUnreachable from then on.
class PulseCaptureStream final : public CaptureStream {
public:
    // source: the source's name, empty for the server's default source. clock: what capture
    // ticks are read from; it outlives the stream.
    static std::error_code Open(std::shared_ptr<PulseContext> context, const std::string& source,
                                const PcmFormat& format, const CaptureStreamSetup& setup, const Clock& clock,
                                std::unique_ptr<CaptureStream>& out);
    ~PulseCaptureStream() override;

    std::error_code Start() override;
    std::error_code Stop() override;
    std::error_code Available(std::uint32_t& bytes) override;
    std::error_code Read(std::uint8_t* out, std::uint32_t bytes, CaptureTicks& ticks) override;
    std::uint64_t CapturedBytes() const override { return ring_.Written(); }
    void SetBreaksLogged(bool logged) override { breaksLogged_.store(logged); }
    std::error_code SetFragmentMs(int ms) override;
    int FragmentMs() const override { return grantedMs_.load(); }

private:
    PulseCaptureStream(std::shared_ptr<PulseContext> context, std::string source, const PcmFormat& format,
                       const CaptureStreamSetup& setup, const Clock& clock);
    std::error_code connect(const pa_sample_spec& spec);
    std::error_code cork(bool corked);
    void takeAudio();
    std::int64_t captureTickOfUnread(std::size_t readable);
    void reportBreak(const CaptureArrival::Break& b) const;
    static std::size_t fragmentBytes(const PcmFormat& format, int ms);
    void fillStartGap(std::int64_t firstTick);
    std::int64_t durationMs(std::size_t bytes) const;
    std::string label() const;
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    static void onState(pa_stream* stream, void* self);
    static void onFragmentSet(pa_stream* stream, int success, void* self);

    const Clock& clock_;
    std::shared_ptr<PulseContext> context_;
    std::string source_;
    PcmFormat format_;
    CaptureRing ring_;
    CaptureArrival arrival_; // guarded by the loop's lock
    pa_stream* stream_ = nullptr;
    bool running_ = false;       // guarded by the loop's lock
    bool ready_ = false;         // guarded by the loop's lock
    bool awaitingFirst_ = false; // started, no audio yet; guarded by the loop's lock
    std::int64_t startTick_ = 0; // guarded by the loop's lock
    std::size_t fragment_ = 0;   // asked for; guarded by the loop's lock
    std::atomic<int> grantedMs_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> breaksLogged_{true};
};

} // namespace orva::platform
