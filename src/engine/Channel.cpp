#include "engine/Channel.h"

#include "engine/CaptureChannelList.h"
#include "engine/RecordingWriter.h"
#include "engine/DeviceCapture.h"
#include "platform/Clock.h"
#include "common/EventSink.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

namespace orva::engine {

namespace {

using common::ChannelStatus;
using common::RecordMode;

// Ring entries per second of ring: a pass every eighth of a second, with room to spare for
// passes that deliver less than a block.
constexpr std::size_t kEntriesPerSecond = 32;
// A ring this many parts of it full wakes the writer, so a writer thread that missed its period
// still has most of the ring's stall reserve left.
constexpr std::size_t kWakeFillParts = 4;

// The decisions of a block that did not fit, followed by those of a later block. The writer
// closes before it opens; a voice recording that began and ended while nothing fitted never
// reaches a file.
std::uint8_t MergeDecisions(std::uint8_t earlier, std::uint8_t later)
{
    std::uint8_t r = earlier;
    if (later & RingEntry::kCloseBefore) {
        if (r & RingEntry::kOpenBefore)
            r = static_cast<std::uint8_t>(r & ~RingEntry::kOpenBefore);
        else
            r = static_cast<std::uint8_t>(r | RingEntry::kCloseBefore);
    }
    if (later & RingEntry::kOpenBefore)
        r = static_cast<std::uint8_t>(r | RingEntry::kOpenBefore);
    return r;
}

} // namespace

Channel::Channel(const std::string& name, DeviceCapture& device, common::ChannelSide side, RecordingWriter& writer,
                 FinishedFileSink* queue, const platform::Clock& clock)
    : Channel(name, device.Channels(), device.Format(), side, writer, queue, clock)
{
}

Channel::Channel(const std::string& name, CaptureChannelList& deviceChannels, const platform::PcmFormat& deviceFormat,
                 common::ChannelSide side, RecordingWriter& writer, FinishedFileSink* queue,
                 const platform::Clock& clock)
    : clock_(clock)
    , side_(side)
    , device_(&deviceChannels)
    , recordingWriter_(writer)
    , name_(name)
    , fileSide_(*this, ring_, queue, writer.FileSettings(), clock, writer.Batch())
{
    SetVOXLevel(10);
    makeWriter(deviceFormat.sampleRate);
    recordingWriter_.Register(&fileSide_);
}

// The device's list is not touched here: at shutdown the devices are emptied and freed before
// the channels close their files.
Channel::~Channel()
{
    recordingWriter_.Unregister(&fileSide_);
}

int Channel::ThresholdOf(int level)
{
    return static_cast<int>(std::lround(level * 32768.0 / 100.0));
}

// Only while nothing produces into the ring: at construction, or under the device's lock.
void Channel::makeWriter(int sampleRate)
{
    const std::uint16_t channels = Side() == common::ChannelSide::Stereo ? 2 : 1;
    format_ = config::WaveFormatEx{};
    format_.formatTag = 1;
    format_.channels = channels;
    format_.samplesPerSec = static_cast<std::uint32_t>(sampleRate);
    format_.blockAlign = static_cast<std::uint16_t>(channels * 2);
    format_.avgBytesPerSec = format_.samplesPerSec * format_.blockAlign;
    format_.bitsPerSample = 16;
    format_.cbSize = 0;
    fileSide_.Reformat(format_, ringSamples(), ringEntries(), historySamples());
    voxOpen_ = false;
    pendingGap_ = 0;
    pendingFlags_ = 0;
}

std::size_t Channel::ringSamples() const
{
    return static_cast<std::size_t>(recordingWriter_.RingSeconds()) * format_.samplesPerSec * format_.channels;
}

std::size_t Channel::ringEntries() const
{
    return static_cast<std::size_t>(recordingWriter_.RingSeconds()) * kEntriesPerSecond +
           2 * ChannelRing::kCommandReserve;
}

// Whole frames, rounded up, so the history holds the whole pre-roll; on top of what may wait
// for the writer, so a writer that is behind still finds it.
std::size_t Channel::historySamples() const
{
    const std::size_t frames = (static_cast<std::size_t>(PreRollMs()) * format_.samplesPerSec + 999) / 1000;
    return frames * format_.channels;
}

void Channel::Attach(DeviceCapture& device)
{
    Attach(device.Channels());
}

void Channel::Attach(CaptureChannelList& deviceChannels)
{
    device_ = &deviceChannels;
    device_->Add(this);
}

void Channel::Detach()
{
    device_->Remove(this);
}

// A command is put in the ring under the device's lock, so it lies between two passes; the
// main thread then does what it asks itself, so it is finished when the command returns.
// The ring keeps room for commands, so the push cannot fail while the rings are drained
// after every command.
void Channel::command(RingEntry::Kind kind)
{
    RingEntry e;
    e.kind = kind;
    e.time = CaptureTime::Now(clock_);
    while (!ring_.PushCommand(e)) {
        fileSide_.Drain();
        std::this_thread::yield();
    }
}

void Channel::Start()
{
    {
        std::lock_guard lock(*device_);
        // Switched on again while a voice recording runs: it goes on until its silence.
        if (!SwitchedOn())
            voxOpen_ = false;
        switchedOn_.store(true);
        awaitingDevice_.store(false);
        command(RecordMode() == RecordMode::Manual ? RingEntry::Kind::StartManual : RingEntry::Kind::StartVoice);
    }
    fileSide_.Drain();
}

void Channel::Stop()
{
    {
        std::lock_guard lock(*device_);
        switchedOn_.store(false);
        // A channel waiting for its device may have no writer to answer the stop below.
        if (awaitingDevice_.exchange(false))
            SetStatus(ChannelStatus::Idle);
        voxOpen_ = false;
        command(RingEntry::Kind::Stop);
    }
    fileSide_.Drain();
}

void Channel::AwaitDevice()
{
    awaitingDevice_.store(true);
    SetStatus(ChannelStatus::Waiting);
}

// On the capture thread, under the device's lock, when the device has gone.
void Channel::DeviceLost()
{
    if (!SwitchedOn())
        return;
    awaitingDevice_.store(true);
    switchedOn_.store(false);
    voxOpen_ = false;
    RingEntry e;
    e.kind = RingEntry::Kind::DeviceLost;
    e.time = CaptureTime::Now(clock_);
    ring_.PushCommand(e); // a ring full of commands has one like it already waiting
    recordingWriter_.Wake();
}

void Channel::SetVOXLevel(int level)
{
    voxLevel_.store(level);
    threshold_.store(ThresholdOf(level));
}

void Channel::SetVOXTime(int seconds)
{
    voxTime_.store(seconds);
}

void Channel::SetCh(common::ChannelSide side)
{
    std::lock_guard lock(*device_);
    side_.store(side);
    platform::PcmFormat f;
    f.sampleRate = static_cast<int>(format_.samplesPerSec);
    SetFormat(f);
}

void Channel::SetFormat(const platform::PcmFormat& deviceFormat)
{
    std::lock_guard lock(*device_);
    makeWriter(deviceFormat.sampleRate);
}

void Channel::SetName(const std::string& name)
{
    std::lock_guard lock(namesMutex_);
    name_ = name;
}

void Channel::SetFolder(const std::string& folder)
{
    std::lock_guard lock(namesMutex_);
    folder_ = folder;
}

std::string Channel::Name() const
{
    std::lock_guard lock(namesMutex_);
    return name_;
}

std::string Channel::Folder() const
{
    std::lock_guard lock(namesMutex_);
    return folder_;
}

// A manual recording that becomes voice-activated is ended by its next silence like any
// voice recording.
void Channel::SetMode(common::RecordMode mode)
{
    std::lock_guard lock(*device_);
    mode_.store(mode);
    voxOpen_ = Recording();
    lastLoudTick_ = clock_.TickMs();
}

void Channel::SetMinimumLength(int seconds)
{
    minimumLength_.store(seconds);
}

// Only a change of the ring's history allocates, here in the main thread and never in a
// capture pass.
void Channel::SetPreRoll(int ms)
{
    std::lock_guard lock(*device_);
    const std::size_t before = historySamples();
    preRollMs_.store(std::clamp(ms, 0, config::kMaxPreRollMs));
    if (historySamples() != before)
        fileSide_.ResizeRing(ringSamples(), ringEntries(), historySamples());
}

// A failure here must not end the device's capture thread, which feeds every other channel of
// the device too; the writer side reports and retries a file that cannot open.
void Channel::ResumeAfterReopen()
{
    if (SwitchedOn())
        Start();
}

void Channel::Process(const short* signal, int stereoBytes, int peak)
{
    ProcessAt(signal, stereoBytes, peak, CaptureTime::Now(clock_));
}

void Channel::ProcessAt(const short* signal, int stereoBytes, int peak, const CaptureTime& time)
{
    lastPeak_.store(peak, std::memory_order_relaxed);
    if (!SwitchedOn())
        return;
    // The device counts stereo bytes; a one-sided or mono signal has half as many samples.
    const int samples = Side() == common::ChannelSide::Stereo ? stereoBytes / 2 : stereoBytes / 4;
    const std::uint8_t flags = RecordMode() == RecordMode::Voice ? voiceDecision(peak, time) : 0;
    hand(signal, samples, peak, flags, time);
}

// Decided once per pass on the block's peak, on the monotonic tick: a loud block opens a file
// (the writer puts the pre-roll before it), and the first pass after the detect time of
// silence closes it and is not written.
std::uint8_t Channel::voiceDecision(int peak, const CaptureTime& time)
{
    if (peak > Threshold()) {
        lastLoudTick_ = time.tickMs;
        if (voxOpen_)
            return 0;
        voxOpen_ = true;
        return RingEntry::kOpenBefore;
    }
    if (voxOpen_ && time.tickMs - lastLoudTick_ >= static_cast<std::int64_t>(DetectTime()) * 1000) {
        voxOpen_ = false;
        return RingEntry::kCloseBefore;
    }
    return 0;
}

// Into the ring, or, when the writer is too far behind, counted as a gap that the writer will
// fill with silence, with the decisions kept for the next block that fits.
void Channel::hand(const short* signal, int samples, int peak, std::uint8_t flags, const CaptureTime& time)
{
    RingEntry e;
    e.flags = MergeDecisions(pendingFlags_, flags);
    e.samples = samples;
    e.gapSamples = pendingGap_;
    e.peak = peak;
    e.time = time;
    if (ring_.PushAudio(signal, samples, e)) {
        pendingGap_ = 0;
        pendingFlags_ = 0;
    } else {
        pendingGap_ += samples;
        pendingFlags_ = e.flags;
        recordingWriter_.Wake();
        return;
    }
    // A file to open or close (its status and log line), a gap to report, or a ring a
    // quarter full does not wait for the writer's period.
    recordingWriter_.HandedOver(e.flags != 0 || e.gapSamples > 0 || ring_.FilledTo(kWakeFillParts));
}

// Kept for the readers of the channel's state (panels, snapshots) and posted to the sink,
// which passes on only changes.
void Channel::SetStatus(ChannelStatus status)
{
    std::lock_guard lock(statusMutex_);
    status_.store(status, std::memory_order_relaxed);
    common::Sink().PostStatus(Index(), ShownStatus());
}

void Channel::SetNoAudio(bool on)
{
    std::lock_guard lock(statusMutex_);
    if (noAudio_.exchange(on) == on)
        return;
    common::Sink().PostStatus(Index(), ShownStatus());
}

ChannelStatus Channel::ShownStatus() const
{
    const ChannelStatus status = Status();
    const bool active = status == ChannelStatus::Recording || status == ChannelStatus::Listening;
    return active && noAudio_.load() ? ChannelStatus::NoAudio : status;
}

} // namespace orva::engine
