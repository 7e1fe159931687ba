#include "platform/sound/PulseCaptureStream.h"

#include "platform/Clock.h"
#include "platform/sound/PulseFormat.h"
#include "platform/sound/PulseStream.h"
#include "platform/sound/SoundLog.h"

#include <pulse/channelmap.h>
#include <pulse/error.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>

namespace orva::platform {

namespace {

// Until its reader asks for another length, the stream hands over audio in fragments of this
// length: well below the capture side's eighth of a second, so a meter moves smoothly.
constexpr int kDefaultFragmentMs = 25;
constexpr int kLongestFragmentMs = 1000;
constexpr std::uint32_t kMaxBytes = 0x0FFFFFFF;

// A start that waits longer than this for its first audio is filled with silence.
constexpr std::int64_t kStartGapMs = 2 * kDefaultFragmentMs;

} // namespace

std::error_code PulseCaptureStream::Open(std::shared_ptr<PulseContext> context, const std::string& source,
                                         const PcmFormat& format, const CaptureStreamSetup& setup, const Clock& clock,
                                         std::unique_ptr<CaptureStream>& out)
{
    out.reset();
    pa_sample_spec spec;
    if (!ToSampleSpec(format, spec))
        return SoundError::FormatRefused;
    if (setup.ringBytes > kMaxBytes || !CaptureRing::Fits(format, setup))
        return SoundError::InvalidArgument;
    if (!context || !context->Alive())
        return SoundError::ServerUnreachable;
    if (context->InLoopThread())
        return SoundError::WrongState;
    std::unique_ptr<PulseCaptureStream> stream;
    try {
        stream.reset(new PulseCaptureStream(std::move(context), source, format, setup, clock));
    } catch (const std::bad_alloc&) {
        return SoundError::OutOfMemory;
    }
    const std::error_code result = stream->connect(spec);
    if (!result)
        out = std::move(stream);
    return result;
}

PulseCaptureStream::PulseCaptureStream(std::shared_ptr<PulseContext> context, std::string source,
                                       const PcmFormat& format, const CaptureStreamSetup& setup, const Clock& clock)
    : clock_(clock)
    , context_(std::move(context))
    , source_(std::move(source))
    , format_(format)
    , ring_(format, setup)
    , arrival_(format.AvgBytesPerSec(), fragmentBytes(format, kDefaultFragmentMs))
    , fragment_(fragmentBytes(format, kDefaultFragmentMs))
{
}

std::error_code PulseCaptureStream::connect(const pa_sample_spec& spec)
{
    PulseContext::Lock lock(*context_);
    pa_channel_map map;
    pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(context_->Raw(), "ORVA capture", &spec, &map);
    if (!stream_)
        return context_->LastResult(true);
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_read_callback(stream_, onRead, this);

    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(fragment_);
    // A named source is recorded or nothing is: when it goes away (unplugged, its module
    // unloaded) the server must end the stream, not move it quietly to another device whose
    // sound would then fill this device's recordings. The default source may follow the
    // server's default.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (!source_.empty())
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source_.empty() ? nullptr : source_.c_str(), &attr, flags) < 0)
        return context_->LastResult(true);

    const std::error_code r = WaitUntilStreamReady(*context_, stream_, "Cannot record from " + label());
    ready_ = !r;
    return r;
}

PulseCaptureStream::~PulseCaptureStream()
{
    if (!stream_)
        return;
    PulseContext::Lock lock(*context_);
    ReleaseStream(stream_);
}

std::size_t PulseCaptureStream::fragmentBytes(const PcmFormat& format, int ms)
{
    const std::int64_t frames = std::max<std::int64_t>(1, static_cast<std::int64_t>(format.sampleRate) *
                                                              std::clamp(ms, 1, kLongestFragmentMs) / 1000);
    return static_cast<std::size_t>(frames * format.BlockAlign());
}

// Sent without waiting for the answer: the reader that asks is the capture thread, which must
// not stall on the server. The server changes the length between two fragments and keeps every
// byte; the new length counts for telling a hold-up once the server says it has taken it,
// when every fragment of the old length has come.
std::error_code PulseCaptureStream::SetFragmentMs(int ms)
{
    if (context_->InLoopThread())
        return SoundError::WrongState;
    PulseContext::Lock lock(*context_);
    if (failed_)
        return SoundError::ServerUnreachable;
    const std::size_t bytes = fragmentBytes(format_, ms);
    if (bytes == fragment_)
        return {};
    fragment_ = bytes;
    // A longer wait between arrivals is expected at once, so the last short fragments are no
    // hold-up either.
    const pa_buffer_attr* now = pa_stream_get_buffer_attr(stream_);
    arrival_.SetFragmentBytes(std::max(bytes, now ? static_cast<std::size_t>(now->fragsize) : bytes));
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(bytes);
    pa_operation* op = pa_stream_set_buffer_attr(stream_, &attr, onFragmentSet, this);
    if (!op)
        return context_->LastResult();
    pa_operation_unref(op);
    return {};
}

// On the loop thread. A stream that goes cancels its pending operations, so this never runs
// for a stream that is gone.
void PulseCaptureStream::onFragmentSet(pa_stream* stream, int success, void* self)
{
    auto* me = static_cast<PulseCaptureStream*>(self);
    if (!success) {
        SoundLog("Capture from " + me->label() +
                 ": the sound server kept its fragment length: " + me->context_->LastErrorText());
        return;
    }
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream);
    if (!attr)
        return;
    me->arrival_.SetFragmentBytes(std::max<std::size_t>(attr->fragsize, me->fragment_));
    me->grantedMs_.store(static_cast<int>(me->durationMs(attr->fragsize)));
}

std::string PulseCaptureStream::label() const
{
    return source_.empty() ? std::string("the default source") : "'" + source_ + "'";
}

std::error_code PulseCaptureStream::Start()
{
    if (context_->InLoopThread())
        return SoundError::WrongState;
    PulseContext::Lock lock(*context_);
    if (failed_)
        return SoundError::ServerUnreachable;
    if (running_)
        return {};
    ring_.ResetUnread();
    arrival_.Restart();
    running_ = true;
    awaitingFirst_ = true;
    startTick_ = clock_.TickMs();
    const std::error_code result = cork(false);
    if (result)
        running_ = false;
    return result;
}

std::error_code PulseCaptureStream::Stop()
{
    if (context_->InLoopThread())
        return SoundError::WrongState;
    PulseContext::Lock lock(*context_);
    if (!running_)
        return {};
    // From here on no audio reaches the ring and no event is set, even if fragments that were
    // on their way still arrive; the owner may free its events as soon as this returns.
    running_ = false;
    if (failed_)
        return {};
    return cork(true);
}

std::error_code PulseCaptureStream::cork(bool corked)
{
    return CorkStream(*context_, stream_, corked);
}

std::error_code PulseCaptureStream::Available(std::uint32_t& bytes)
{
    if (failed_.load(std::memory_order_acquire))
        return SoundError::ServerUnreachable;
    bytes = ring_.Unread();
    return {};
}

std::error_code PulseCaptureStream::Read(std::uint8_t* out, std::uint32_t bytes, CaptureTicks& ticks)
{
    return ring_.Read(out, bytes, ticks);
}

std::int64_t PulseCaptureStream::durationMs(std::size_t bytes) const
{
    return arrival_.DurationMs(bytes);
}

// The capture tick of the first byte still waiting in the stream (CaptureArrival says how it
// is found). The stream's own latency figures are no help here, as some sources (monitors of
// idle sinks) report them wildly wrong while starting.
std::int64_t PulseCaptureStream::captureTickOfUnread(std::size_t readable)
{
    std::int64_t expected = 0;
    const bool continues = !awaitingFirst_ && ring_.NextTick(expected);
    std::optional<CaptureArrival::Break> ended;
    const std::int64_t first =
        arrival_.FirstTick(clock_.TickMs(), readable, continues ? std::optional(expected) : std::nullopt, ended);
    if (ended && running_ && breaksLogged_.load())
        reportBreak(*ended);
    return first;
}

// One line per break, saying what became of its audio; the recordings fill what was lost with
// silence (or, for a very long break, end before it and go on after it).
void PulseCaptureStream::reportBreak(const CaptureArrival::Break& b) const
{
    const auto seconds = [](std::int64_t ms) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
        return std::string(text);
    };
    std::string line = "Capture from " + label();
    if (b.heldUpMs > 0)
        line += " was held up for " + seconds(b.heldUpMs) + ": " + seconds(b.lateMs) +
                " of its audio came late and is placed where it was captured";
    if (b.lostMs > kGapToleranceMs)
        line += (b.heldUpMs > 0 ? "; " : ": ") + seconds(b.lostMs) + " of audio were lost, " +
                (b.lostMs > kLongestFilledGapMs ? "the recordings end before the gap and go on after it"
                                                : "silence in the recordings");
    SoundLog(line);
}

// Until its first audio came, the source gave nothing; that time goes into the ring as silence
// so the audio after it sits where the clock says. Never a whole ring, which a reader could not
// tell from no audio at all.
void PulseCaptureStream::fillStartGap(std::int64_t firstTick)
{
    awaitingFirst_ = false;
    const std::int64_t gap = firstTick - startTick_;
    if (gap <= kStartGapMs)
        return;
    const std::uint64_t align = static_cast<std::uint64_t>(format_.BlockAlign());
    std::uint64_t bytes = static_cast<std::uint64_t>(gap) * static_cast<std::uint64_t>(format_.AvgBytesPerSec()) / 1000;
    bytes = std::min<std::uint64_t>(bytes, ring_.Size() - ring_.Size() / 8);
    bytes -= bytes % align;
    if (bytes == 0)
        return;
    ring_.Write(nullptr, bytes, firstTick - durationMs(bytes));
}

void PulseCaptureStream::onRead(pa_stream*, std::size_t, void* self)
{
    static_cast<PulseCaptureStream*>(self)->takeAudio();
}

// Takes what the stream holds, as far as the ring has room: audio that does not fit waits in
// the stream (which keeps a good many seconds) until the reader has made room, rather than
// overwriting audio not yet read.
void PulseCaptureStream::takeAudio()
{
    const std::size_t readable = pa_stream_readable_size(stream_);
    if (readable == 0)
        return;
    const std::int64_t first = captureTickOfUnread(readable);
    if (running_ && awaitingFirst_)
        fillStartGap(first);
    std::size_t taken = 0;
    bool left = false;
    while (pa_stream_readable_size(stream_) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0) {
            SoundLog("Capture from " + label() + " could not take audio: " + context_->LastErrorText());
            break;
        }
        if (bytes == 0)
            break;
        if (running_ && !ring_.HasRoom(bytes)) {
            left = true;
            break;
        }
        if (!data) {
            // A gap in the stream: silence keeps the ring in step with the clock.
            const std::size_t ms = bytes * 1000 / static_cast<std::size_t>(format_.AvgBytesPerSec());
            SoundLog("Capture from " + label() + ": the sound server left a gap of " + std::to_string(ms) +
                     " ms, filled with silence");
        }
        if (running_ && ring_.Write(data, bytes, first + durationMs(taken)))
            SoundLog("Capture from " + label() +
                     ": audio was not read in time and the oldest unread audio was overwritten");
        taken += bytes;
        pa_stream_drop(stream_);
    }
    arrival_.Took(taken, left);
}

void PulseCaptureStream::onState(pa_stream* stream, void* self)
{
    auto* me = static_cast<PulseCaptureStream*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && !me->failed_.exchange(true) && me->ready_) {
        SoundLog("Capture from " + me->label() + " stopped: " + me->context_->LastErrorText());
        // The reader sleeps until the next wake, which will never come; wake it so it finds out.
        if (me->running_)
            me->ring_.WakeReader();
    }
    me->context_->Signal();
}

} // namespace orva::platform
