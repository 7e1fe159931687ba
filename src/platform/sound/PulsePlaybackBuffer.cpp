/*
 * Plays a buffer through a PulseAudio playback stream that stays connected, is always stereo,
 * starts corked, and is corked and flushed whenever playback stops. Create checks the format, size
 * and context, builds the object and connects it. Play, Stop and the position calls then drive the
 * ring (PulsePlaybackRing) under the context's lock, while the loop thread's write callback asks
 * the ring to render audio into the stream. The play cursor is worked out from the bytes sent
 * minus the stream's reported latency. A stream failure sets lost_, after which most calls return
 * quietly or report SoundError::StreamLost.
 */
#include "platform/sound/PulsePlaybackBuffer.h"

#include "platform/sound/PulseFormat.h"
#include "platform/sound/PulseStream.h"
#include "platform/sound/PulseVolume.h"
#include "platform/sound/SoundLog.h"

#include <pulse/channelmap.h>
#include <pulse/introspect.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>

#include <new>

namespace orva::platform {

namespace {

// How much audio the server holds for the stream, ahead of the listener: short, so that a
// refill of the buffer is heard soon, yet enough to ride out a busy moment of the machine. The
// play cursor allows for it (and for the sink's own latency), so it follows what is heard.
constexpr pa_usec_t kTargetLatency = 100 * PA_USEC_PER_MSEC;
// The buffer size must lie between kMinBytes and kMaxBytes and be a whole number of blocks.
constexpr std::uint32_t kMinBytes = 4;
constexpr std::uint32_t kMaxBytes = 0x0FFFFFFF;
// Lower bound for the volume, and the bound on either side for the pan: the volume runs from
// -10000 to 0 hundredths of a dB, and the pan from -10000 to 10000.
constexpr int kSilence = -10000;

// Filled by the completion callbacks. context is signalled so that the thread blocked in
// PulseContext::Wait sees the answer.
struct SuccessReply {
    PulseContext* context;
    bool success = false;
};

void onSuccess(pa_stream*, int success, void* data)
{
    auto* reply = static_cast<SuccessReply*>(data);
    reply->success = success != 0;
    reply->context->Signal();
}

// Adapts the context-level success callback to the stream one; the stream argument is unused
// there.
void onContextSuccess(pa_context*, int success, void* data)
{
    onSuccess(nullptr, success, data);
}

pa_sample_spec outputSpec(const pa_sample_spec& input)
{
    pa_sample_spec spec = input;
    // The stream is always opened with two channels; PulsePlaybackRing::Render widens the buffer's
    // samples to fill them.
    spec.channels = 2;
    return spec;
}

} // namespace

std::error_code PulsePlaybackBuffer::Create(std::shared_ptr<PulseContext> context, const std::string& sink,
                                            const PcmFormat& format, std::uint32_t bytes,
                                            std::unique_ptr<PlaybackBuffer>& out)
{
    // out is cleared first, so it is only non-empty when the returned error is empty.
    out.reset();
    pa_sample_spec spec;
    if (!ToSampleSpec(format, spec))
        return SoundError::FormatRefused;
    if (bytes < kMinBytes || bytes > kMaxBytes || bytes % static_cast<std::uint32_t>(format.BlockAlign()) != 0)
        return SoundError::InvalidArgument;
    if (!context || !context->Alive())
        return SoundError::ServerUnreachable;
    // Refused on the loop thread, because connecting waits for the stream to become ready, and
    // that readiness is delivered by the loop.
    if (context->InLoopThread())
        return SoundError::WrongState;
    std::unique_ptr<PulsePlaybackBuffer> buffer;
    try {
        buffer.reset(new PulsePlaybackBuffer(std::move(context), sink, format, bytes));
    } catch (const std::bad_alloc&) {
        return SoundError::OutOfMemory;
    }
    const std::error_code result = buffer->connect();
    if (!result)
        out = std::move(buffer);
    return result;
}

PulsePlaybackBuffer::PulsePlaybackBuffer(std::shared_ptr<PulseContext> context, std::string sink,
                                         const PcmFormat& format, std::uint32_t bytes)
    : context_(std::move(context))
    , sink_(std::move(sink))
    , format_(format)
    , ring_(format, bytes)
{
}

std::error_code PulsePlaybackBuffer::connect()
{
    pa_sample_spec input;
    // The result can be ignored because Create already checked that format_ converts.
    ToSampleSpec(format_, input);
    const pa_sample_spec spec = outputSpec(input);
    PulseContext::Lock lock(*context_);
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream_ = pa_stream_new(context_->Raw(), "ORVA playback", &spec, &map);
    if (!stream_)
        return context_->LastResult(true);
    // The callbacks are set before connecting, so a state change during the wait below already
    // reaches onState, which signals the waiter and sets lost_.
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_write_callback(stream_, onWrite, this);
    pa_stream_set_underflow_callback(stream_, onUnderflow, this);
    pa_stream_set_overflow_callback(stream_, onOverflow, this);

    pa_buffer_attr attr;
    // A value of -1 leaves those attributes to the server; only tlength is set, to kTargetLatency
    // worth of bytes at the output spec.
    attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatency, &spec));
    // START_CORKED keeps the stream silent until Play uncorks it. The two timing flags keep the
    // latency used for the play cursor current.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE);
    // A new buffer plays at full level whatever the server remembers of earlier streams.
    pa_cvolume full;
    pa_cvolume_set(&full, 2, PA_VOLUME_NORM);
    if (pa_stream_connect_playback(stream_, sink_.empty() ? nullptr : sink_.c_str(), &attr, flags, &full, nullptr) < 0)
        return context_->LastResult(true);

    const std::error_code r = WaitUntilStreamReady(*context_, stream_, "Cannot play on " + label());
    // ready_ lets onState tell a failure during connect, which the error returned here reports,
    // apart from a later loss, which it logs.
    ready_ = !r;
    return r;
}

PulsePlaybackBuffer::~PulsePlaybackBuffer()
{
    // stream_ stays null if pa_stream_new failed, and then there is nothing to release.
    if (!stream_)
        return;
    PulseContext::Lock lock(*context_);
    ReleaseStream(stream_);
}

std::string PulsePlaybackBuffer::label() const
{
    return sink_.empty() ? std::string("the default sink") : "'" + sink_ + "'";
}

std::error_code PulsePlaybackBuffer::Play(bool looping)
{
    if (context_->InLoopThread())
        return SoundError::WrongState;
    PulseContext::Lock lock(*context_);
    if (lost_)
        return SoundError::StreamLost;
    if (ring_.Playing()) {
        if (ring_.Looping() == looping)
            return {};
        // Looping or not changes where the end is; start the feed afresh from where it is.
        ring_.Stop(latency());
    }
    // Flushing first drops audio the server still holds from an earlier position, so the feed
    // starts exactly at the ring's cursor.
    std::error_code result = flush();
    if (!result) {
        ring_.Start(looping);
        feed(pa_stream_writable_size(stream_));
        result = cork(false);
    }
    if (result) {
        // Stopping with no latency counts nothing as heard, so the cursor stays where this Play
        // started.
        ring_.Stop(std::nullopt);
        return lost_ ? SoundError::StreamLost : result;
    }
    return {};
}

std::error_code PulsePlaybackBuffer::Stop()
{
    if (context_->InLoopThread())
        return SoundError::WrongState;
    PulseContext::Lock lock(*context_);
    if (!ring_.Playing())
        return {};
    ring_.Stop(latency());
    if (lost_)
        return {};
    // What the server still holds belongs to the old position; the next Play feeds anew.
    std::error_code result = cork(true);
    if (!result)
        result = flush();
    // Once the stream is lost, stopping only needs the ring's position, so errors from the server
    // calls are not reported.
    return lost_ ? std::error_code() : result;
}

std::error_code PulsePlaybackBuffer::GetPlayCursor(std::uint32_t& playPos)
{
    if (context_->InLoopThread())
        return SoundError::WrongState;
    PulseContext::Lock lock(*context_);
    // With the stream lost, no latency is available and the cursor counts nothing as heard, which
    // freezes it at the start of the current run.
    const std::optional<std::uint64_t> now = lost_ ? std::nullopt : latency();
    if (!lost_ && ring_.ReachedEnd(now))
        stopAtEnd();
    playPos = ring_.Cursor(now);
    return {};
}

std::error_code PulsePlaybackBuffer::SetPlayPosition(std::uint32_t pos)
{
    if (pos >= ring_.Size())
        return SoundError::InvalidArgument;
    if (context_->InLoopThread())
        return SoundError::WrongState;
    // Rounded down to a whole block. With a BlockAlign of 4, position 10 becomes 8.
    pos -= pos % static_cast<std::uint32_t>(format_.BlockAlign());
    PulseContext::Lock lock(*context_);
    if (!ring_.Playing() || lost_) {
        ring_.SetPosition(pos);
        return {};
    }
    const std::error_code result = flush();
    // SetPosition restarts the ring's run from pos while it is playing, and the flush just before
    // it removed the audio queued from the old position.
    ring_.SetPosition(pos);
    feed(pa_stream_writable_size(stream_));
    return lost_ ? std::error_code() : result;
}

std::error_code PulsePlaybackBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void*& p1, std::uint32_t& n1,
                                          void*& p2, std::uint32_t& n2)
{
    // Checked without the loop's lock, since Lock and Unlock touch only the ring's memory; the
    // outputs are cleared so callers never see stale pointers.
    if (lost_.load(std::memory_order_acquire)) {
        p1 = p2 = nullptr;
        n1 = n2 = 0;
        return SoundError::StreamLost;
    }
    return ring_.Lock(offset, bytes, p1, n1, p2, n2);
}

std::error_code PulsePlaybackBuffer::Unlock(void* p1, std::uint32_t n1, void* p2, std::uint32_t n2)
{
    return ring_.Unlock(p1, n1, p2, n2);
}

std::error_code PulsePlaybackBuffer::SetVolume(int hundredthsDb)
{
    if (hundredthsDb < kSilence || hundredthsDb > 0)
        return SoundError::InvalidArgument;
    if (context_->InLoopThread())
        return SoundError::WrongState;
    PulseContext::Lock lock(*context_);
    // The level is stored before it is applied, so it is kept even when applying it fails.
    volume_ = hundredthsDb;
    return applyVolume();
}

std::error_code PulsePlaybackBuffer::SetPan(int pan)
{
    if (pan < kSilence || pan > -kSilence)
        return SoundError::InvalidArgument;
    if (context_->InLoopThread())
        return SoundError::WrongState;
    PulseContext::Lock lock(*context_);
    pan_ = pan;
    return applyVolume();
}

std::error_code PulsePlaybackBuffer::applyVolume()
{
    if (lost_)
        return {}; // nothing plays; the owner remakes the buffer and sets the level again
    pa_volume_t left;
    pa_volume_t right;
    // Volume and pan are combined into one level per channel and sent together, so changing either
    // one resends both.
    PlaybackChannelVolumes(volume_, pan_, left, right);
    pa_cvolume levels;
    levels.channels = 2;
    levels.values[0] = left;
    levels.values[1] = right;
    SuccessReply reply{context_.get()};
    // Waits for the server's reply. A null operation or an unsuccessful reply turns into the
    // context's last error, unless the stream was lost meanwhile.
    if (!context_->Wait(pa_context_set_sink_input_volume(context_->Raw(), pa_stream_get_index(stream_), &levels,
                                                         onContextSuccess, &reply)) ||
        !reply.success)
        return lost_ ? std::error_code() : context_->LastResult();
    return {};
}

std::error_code PulsePlaybackBuffer::cork(bool corked)
{
    SuccessReply reply{context_.get()};
    // PulseContext::Wait is false when the operation could not be started; reply.success covers a
    // server-side refusal.
    if (!context_->Wait(pa_stream_cork(stream_, corked ? 1 : 0, onSuccess, &reply)) || !reply.success)
        return context_->LastResult();
    return {};
}

std::error_code PulsePlaybackBuffer::flush()
{
    SuccessReply reply{context_.get()};
    if (!context_->Wait(pa_stream_flush(stream_, onSuccess, &reply)) || !reply.success)
        return context_->LastResult();
    return {};
}

std::optional<std::uint64_t> PulsePlaybackBuffer::latency() const
{
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &usec, &negative) < 0)
        return std::nullopt;
    // A negative latency is clamped to 0, so the ring treats everything sent as already heard. A
    // failed query gives nullopt, which the ring treats as nothing heard.
    return negative ? 0 : usec;
}

void PulsePlaybackBuffer::feed(std::size_t bytes)
{
    // The frame is measured on the output side: two channels of the buffer's sample size. With
    // 16-bit samples, 4096 bytes requested stay 4096, and 4099 are cut to 4096.
    const std::size_t frame = 2 * static_cast<std::size_t>(format_.bitsPerSample / 8);
    bytes -= bytes % frame;
    while (bytes > 0) {
        void* data = nullptr;
        std::size_t n = bytes;
        // The server may offer less than was asked for, so n is rounded down to whole frames
        // again, and a write that rounds down to nothing is cancelled.
        if (pa_stream_begin_write(stream_, &data, &n) < 0 || !data) {
            SoundLog("Playback on " + label() + " could not hand over audio: " + context_->LastErrorText());
            return;
        }
        n -= n % frame;
        if (n == 0) {
            pa_stream_cancel_write(stream_);
            return;
        }
        ring_.Render(static_cast<std::uint8_t*>(data), n);
        // The memory came from pa_stream_begin_write, so no free callback is passed. A failed
        // write stops the feed for this round.
        if (pa_stream_write(stream_, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            SoundLog("Playback on " + label() + " could not hand over audio: " + context_->LastErrorText());
            return;
        }
        bytes -= n;
    }
}

void PulsePlaybackBuffer::stopAtEnd()
{
    ring_.Finish();
    // May run on the loop thread, so the answers are not waited for.
    if (pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr))
        pa_operation_unref(op);
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr))
        pa_operation_unref(op);
}

void PulsePlaybackBuffer::onWrite(pa_stream*, std::size_t bytes, void* self)
{
    auto* me = static_cast<PulsePlaybackBuffer*>(self);
    // Requests that arrive while stopped are ignored; the stream is corked then, and Play feeds it
    // again itself.
    if (!me->ring_.Playing())
        return;
    me->feed(bytes);
    if (me->ring_.ReachedEnd(me->latency()))
        me->stopAtEnd();
}

void PulsePlaybackBuffer::onState(pa_stream* stream, void* self)
{
    auto* me = static_cast<PulsePlaybackBuffer*>(self);
    // exchange makes lost_ set once and logs at most once, and only if the stream had been ready.
    // The context is signalled every time so that a waiting call returns.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && !me->lost_.exchange(true) && me->ready_)
        SoundLog("Playback on " + me->label() + " stopped: " + me->context_->LastErrorText());
    me->context_->Signal();
}

void PulsePlaybackBuffer::onUnderflow(pa_stream*, void* self)
{
    auto* me = static_cast<PulsePlaybackBuffer*>(self);
    // Underflows while stopped are expected and not logged.
    if (me->ring_.Playing())
        SoundLog("Playback on " + me->label() + " ran out of audio for a moment");
}

void PulsePlaybackBuffer::onOverflow(pa_stream*, void* self)
{
    // Only what the server asks for is fed, so this means audio was dropped by the server.
    SoundLog("Playback on " + static_cast<PulsePlaybackBuffer*>(self)->label() +
             ": the sound server dropped audio it had no room for");
}

} // namespace orva::platform
