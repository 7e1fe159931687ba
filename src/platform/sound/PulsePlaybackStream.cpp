/*
 * Plays a PlaybackSource on a PulseAudio sink through a stream that is always stereo and stays
 * connected, corked while stopped. Open checks the format and the calling thread, builds the
 * object and connects it, handing it out only once the server has accepted it. Start flushes,
 * resets the byte counts, prefills what the server can take and uncorks; Stop keeps the heard
 * count, then corks and flushes. On the loop thread onWrite calls feed, which fills the server's
 * write buffers through render: mono samples are doubled and any shortfall becomes silence.
 * pulled_, written_ and the server's latency give HeardBytes an estimate that never moves back,
 * and onState marks the stream lost once it fails.
 */
#include "platform/sound/PulsePlaybackStream.h"

#include "platform/sound/PulseFormat.h"
#include "platform/sound/PulseStream.h"
#include "platform/sound/PulseSuccess.h"
#include "platform/sound/SoundLog.h"

#include <pulse/channelmap.h>
#include <pulse/introspect.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace orva::platform {

namespace {

// How much audio the server holds for the stream, ahead of the listener: short, so that a
// seek is heard soon, yet enough to ride out a busy moment of the machine. HeardBytes allows
// for it (and for the sink's own latency), so it follows what is heard.
constexpr pa_usec_t kTargetLatency = 100 * PA_USEC_PER_MSEC;

// Gains at or below 0 mute and at or above 1 give the normal level directly; only gains in between
// go through PulseAudio's software volume conversion.
pa_volume_t volumeOf(double gain)
{
    if (gain <= 0)
        return PA_VOLUME_MUTED;
    if (gain >= 1)
        return PA_VOLUME_NORM;
    return pa_sw_volume_from_linear(gain);
}

// Each sample of a mono source twice, for the left and the right side.
void spreadMono(const std::uint8_t* in, std::size_t inBytes, int sampleBytes, std::uint8_t* out)
{
    // out needs twice inBytes of room; e.g. 16-bit mono with inBytes 6 holds three samples and
    // writes 12 bytes as L R L R L R.
    for (std::size_t i = 0; i < inBytes; i += static_cast<std::size_t>(sampleBytes)) {
        std::memcpy(out, in + i, static_cast<std::size_t>(sampleBytes));
        std::memcpy(out + sampleBytes, in + i, static_cast<std::size_t>(sampleBytes));
        out += 2 * sampleBytes;
    }
}

} // namespace

std::error_code PulsePlaybackStream::Open(std::shared_ptr<PulseContext> context, const std::string& sink,
                                          const PcmFormat& format, PlaybackSource& source,
                                          std::unique_ptr<PlaybackStream>& out)
{
    // Cleared first, so every failure below leaves out empty.
    out.reset();
    pa_sample_spec spec;
    // Only mono and stereo are taken, since render either passes stereo through or spreads mono.
    if (!ToSampleSpec(format, spec) || (format.channels != 1 && format.channels != 2))
        return SoundError::FormatRefused;
    if (!context || !context->Alive())
        return SoundError::ServerUnreachable;
    // Connecting waits for the loop to answer, which cannot happen while the loop thread itself is
    // the one waiting.
    if (context->InLoopThread())
        return SoundError::WrongState;
    std::unique_ptr<PulsePlaybackStream> stream;
    // An allocation failure becomes an error code rather than an exception crossing the sound
    // layer.
    try {
        stream.reset(new PulsePlaybackStream(std::move(context), sink, format, source));
    } catch (const std::bad_alloc&) {
        return SoundError::OutOfMemory;
    }
    // A stream that failed to connect is destroyed here; its destructor releases whatever
    // pa_stream was created.
    const std::error_code result = stream->connect();
    if (!result)
        out = std::move(stream);
    return result;
}

PulsePlaybackStream::PulsePlaybackStream(std::shared_ptr<PulseContext> context, std::string sink,
                                         const PcmFormat& format, PlaybackSource& source)
    : context_(std::move(context))
    , sink_(std::move(sink))
    , format_(format)
    , source_(source)
{
}

std::error_code PulsePlaybackStream::connect()
{
    pa_sample_spec spec;
    // The format was already checked in Open, so the result is not looked at again.
    ToSampleSpec(format_, spec);
    // The server always gets stereo; mono is spread in render so that both sides can be set apart.
    spec.channels = 2;
    if (format_.channels == 1)
        scratch_.resize(pa_usec_to_bytes(kTargetLatency, &spec));
    // PulseAudio calls from outside the loop thread need the loop's lock.
    PulseContext::Lock lock(*context_);
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream_ = pa_stream_new(context_->Raw(), "ORVA playback", &spec, &map);
    if (!stream_)
        return context_->LastResult(true);
    // The callbacks are set before connecting, so no state change or write request from the server
    // is missed.
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_write_callback(stream_, onWrite, this);
    pa_stream_set_underflow_callback(stream_, onUnderflow, this);
    pa_stream_set_overflow_callback(stream_, onOverflow, this);

    pa_buffer_attr attr;
    // -1 leaves these to the server; only tlength, the amount held ahead, is set.
    attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatency, &spec));
    // Starting corked means nothing plays before Start; the timing flags keep
    // pa_stream_get_latency answering between server updates, which heardLocked relies on.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE);
    // A new stream plays at full level whatever the server remembers of earlier streams.
    pa_cvolume full;
    pa_cvolume_set(&full, 2, PA_VOLUME_NORM);
    // An empty sink name becomes nullptr, which makes the server choose its default sink.
    if (pa_stream_connect_playback(stream_, sink_.empty() ? nullptr : sink_.c_str(), &attr, flags, &full, nullptr) < 0)
        return context_->LastResult(true);

    const std::error_code r = WaitUntilStreamReady(*context_, stream_, "Cannot play on " + label());
    // ready_ is set only after a successful connect, so onState logs only failures of a stream
    // that had been working.
    ready_ = !r;
    return r;
}

PulsePlaybackStream::~PulsePlaybackStream()
{
    // stream_ stays null when pa_stream_new failed in connect.
    if (!stream_)
        return;
    PulseContext::Lock lock(*context_);
    ReleaseStream(stream_);
}

std::string PulsePlaybackStream::label() const
{
    return sink_.empty() ? std::string("the default sink") : "'" + sink_ + "'";
}

std::error_code PulsePlaybackStream::Start()
{
    if (context_->InLoopThread())
        return SoundError::WrongState;
    PulseContext::Lock lock(*context_);
    // A lost stream cannot be revived; the owner must open a new one.
    if (lost_)
        return SoundError::StreamLost;
    if (playing_)
        return {};
    // Flushing drops anything left over from an earlier run before new audio is written.
    std::error_code result = FlushStream(*context_, stream_);
    if (!result) {
        // The counts start over, so HeardBytes counts from this Start.
        pulled_ = written_ = heard_ = 0;
        // Set before feeding and uncorking so that render runs here and onWrite feeds once the
        // server asks for more.
        playing_ = true;
        // Prefills whatever the server can take now, so audio is there the moment the stream is
        // uncorked.
        feed(pa_stream_writable_size(stream_));
        result = CorkStream(*context_, stream_, false);
    }
    if (result) {
        playing_ = false;
        // If the stream was lost while these calls ran, that is what gets reported.
        return lost_ ? SoundError::StreamLost : result;
    }
    return {};
}

std::error_code PulsePlaybackStream::Stop()
{
    if (context_->InLoopThread())
        return SoundError::WrongState;
    PulseContext::Lock lock(*context_);
    if (!playing_)
        return {};
    // Taken before playing_ is cleared, since HeardBytes only recomputes while playing.
    heard_ = heardLocked();
    playing_ = false;
    // A lost stream has nothing to cork; the frozen count stays available.
    if (lost_)
        return {};
    // What the server still holds was pulled but not heard; the owner plays it again from there.
    std::error_code result = CorkStream(*context_, stream_, true);
    // Flushing after corking discards what the server still held, so the next Start begins clean.
    if (!result)
        result = FlushStream(*context_, stream_);
    return lost_ ? std::error_code() : result;
}

std::uint64_t PulsePlaybackStream::HeardBytes()
{
    PulseContext::Lock lock(*context_);
    // While stopped, the value frozen by Stop is returned.
    if (playing_)
        heard_ = heardLocked();
    return heard_;
}

// What the server holds is the latency's worth of output; silence written where the source had
// nothing lies within it as well, so the estimate may lag for a moment but never runs ahead.
std::uint64_t PulsePlaybackStream::heardLocked()
{
    // After loss the last estimate stands, as the server no longer reports latency.
    if (lost_)
        return heard_;
    pa_usec_t usec = 0;
    int negative = 0;
    // When no timing information is available yet, the last estimate is kept.
    if (pa_stream_get_latency(stream_, &usec, &negative) < 0)
        return heard_;
    if (negative)
        usec = 0;
    // Latency turned into source bytes; e.g. 16-bit mono at 44100 Hz is 88200 bytes/s, so 50000
    // usec holds 4410 bytes; with written_ 20000 heard is 15590.
    const std::uint64_t held = usec * static_cast<std::uint64_t>(format_.AvgBytesPerSec()) / PA_USEC_PER_SEC;
    std::uint64_t heard = written_ > held ? written_ - held : 0;
    // Silence written after the source ran dry counts in written_ but not in pulled_, so this cap
    // keeps it from being counted as heard.
    heard = std::min(heard, pulled_);
    // Rounded down to whole source frames.
    heard -= heard % static_cast<std::uint64_t>(format_.BlockAlign());
    // The max keeps the estimate from going back when the latency grows.
    return std::max(heard, heard_);
}

std::error_code PulsePlaybackStream::SetGains(double left, double right)
{
    // Written in negated form so that NaN gains are refused as well.
    if (!(left >= 0 && left <= 1 && right >= 0 && right <= 1))
        return SoundError::InvalidArgument;
    if (context_->InLoopThread())
        return SoundError::WrongState;
    PulseContext::Lock lock(*context_);
    if (lost_)
        return {}; // nothing plays; the owner opens a new stream and sets the level again
    pa_cvolume levels;
    // Two values, matching the stereo map the stream was created with.
    levels.channels = 2;
    levels.values[0] = volumeOf(left);
    levels.values[1] = volumeOf(right);
    PulseSuccess reply{context_.get()};
    // The stream is a sink input under its own index; Wait blocks until the server answers.
    if (!context_->Wait(pa_context_set_sink_input_volume(context_->Raw(), pa_stream_get_index(stream_), &levels,
                                                         PulseSuccess::OnContext, &reply)) ||
        !reply.success)
        return lost_ ? std::error_code() : context_->LastResult();
    return {};
}

void PulsePlaybackStream::feed(std::size_t bytes)
{
    // One stereo output frame; e.g. 16-bit samples give 4 bytes.
    const std::size_t frame = 2 * static_cast<std::size_t>(format_.bitsPerSample / 8);
    // Only whole frames are written; e.g. 4099 writable bytes become 4096.
    bytes -= bytes % frame;
    while (bytes > 0) {
        void* data = nullptr;
        std::size_t n = bytes;
        // The server lends its own memory and may shorten n.
        if (pa_stream_begin_write(stream_, &data, &n) < 0 || !data) {
            SoundLog("Playback on " + label() + " could not hand over audio: " + context_->LastErrorText());
            return;
        }
        n -= n % frame;
        // A shortened buffer with no whole frame is handed back unwritten.
        if (n == 0) {
            pa_stream_cancel_write(stream_);
            return;
        }
        render(static_cast<std::uint8_t*>(data), n);
        // No free callback is given, as the memory came from pa_stream_begin_write.
        if (pa_stream_write(stream_, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            SoundLog("Playback on " + label() + " could not hand over audio: " + context_->LastErrorText());
            return;
        }
        bytes -= n;
    }
}

// Fills outBytes of stereo output from the source, silence where it has nothing yet.
void PulsePlaybackStream::render(std::uint8_t* out, std::size_t outBytes)
{
    const int sampleBytes = format_.bitsPerSample / 8;
    std::size_t done = 0;
    if (format_.channels == 2) {
        // Stereo sources are pulled straight into the output; done may fall short of outBytes.
        done = source_.Pull(out, outBytes);
        pulled_ += done;
    } else {
        while (done < outBytes) {
            // want counts mono source bytes: half the remaining output, capped by scratch; e.g.
            // 4096 output bytes give 2048.
            const std::size_t want = std::min(scratch_.size(), (outBytes - done) / 2);
            const std::size_t got = source_.Pull(scratch_.data(), want);
            spreadMono(scratch_.data(), got, sampleBytes, out + done);
            pulled_ += got;
            done += 2 * got;
            // A short pull means the source has nothing more for now; the rest becomes silence.
            if (got < want)
                break;
        }
    }
    std::memset(out + done, format_.SilenceByte(), outBytes - done);
    // Counted in source bytes, so mono halves it: 4096 output bytes add 2048.
    written_ += outBytes * static_cast<std::size_t>(format_.channels) / 2;
}

void PulsePlaybackStream::onWrite(pa_stream*, std::size_t bytes, void* self)
{
    auto* me = static_cast<PulsePlaybackStream*>(self);
    // While stopped the stream is corked and playing_ is false, so requests are not fed.
    if (me->playing_)
        me->feed(bytes);
}

void PulsePlaybackStream::onState(pa_stream* stream, void* self)
{
    auto* me = static_cast<PulsePlaybackStream*>(self);
    // exchange makes the first failure mark the stream lost and log once; during connect ready_ is
    // false and the failure comes back as connect's result instead.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && !me->lost_.exchange(true) && me->ready_)
        SoundLog("Playback on " + me->label() + " stopped: " + me->context_->LastErrorText());
    // Wakes any thread waiting on the loop, such as WaitUntilStreamReady or Wait, so that it sees
    // the new state.
    me->context_->Signal();
}

void PulsePlaybackStream::onUnderflow(pa_stream*, void* self)
{
    auto* me = static_cast<PulsePlaybackStream*>(self);
    // Only underflows of a playing stream are reported.
    if (me->playing_)
        SoundLog("Playback on " + me->label() + " ran out of audio for a moment");
}

void PulsePlaybackStream::onOverflow(pa_stream*, void* self)
{
    // Only what the server asks for is fed, so this means audio was dropped by the server.
    SoundLog("Playback on " + static_cast<PulsePlaybackStream*>(self)->label() +
             ": the sound server dropped audio it had no room for");
}

} // namespace orva::platform
