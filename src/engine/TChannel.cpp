#include "engine/TChannel.h"

#include "engine/CaptureChannelList.h"
#include "engine/TSCapture.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "common/EventLog.h"
#include "common/EventSink.h"

#include <cmath>
#include <mutex>

namespace orva::engine {

namespace {

using common::ChannelStatus;

// How long a file that failed to open on the capture thread waits before the next try.
constexpr long long kRetryMs = 1000;

double Now() { return platform::CurrentClock().Now(); }

// Whole milliseconds between two day counts, rounded first so that a clock built from small
// steps does not read two seconds as 1.999... seconds.
long long MsBetween(double a, double b)
{
    return std::llround(std::fabs(b - a) * platform::kSecondsPerDay * 1000.0);
}

} // namespace

TChannel::TChannel(const std::string& name, TSCapture& device, int channelMode, FinishedFileSink* queue)
    : TChannel(name, device.Channels(), device.Format(), channelMode, queue)
{
}

TChannel::TChannel(const std::string& name, CaptureChannelList& deviceChannels,
                   const platform::PcmFormat& deviceFormat, int channelMode, FinishedFileSink* queue)
    : lastLoud_(Now()), channelMode_(channelMode), device_(&deviceChannels), name_(name), queue_(queue)
{
    SetVOXLevel(10);
    makeWriter(deviceFormat.sampleRate);
}

// The device's list is not touched here: at shutdown the devices are emptied and freed before
// the channels close their files.
TChannel::~TChannel() { writer_.reset(); }

int TChannel::ThresholdOf(int level) { return static_cast<int>(std::lround(level * 32768.0 / 100.0)); }

void TChannel::makeWriter(int sampleRate)
{
    const std::uint16_t channels = ChannelMode() == kStereo ? 2 : 1;
    format_ = config::WaveFormatEx{};
    format_.formatTag = 1;
    format_.channels = channels;
    format_.samplesPerSec = static_cast<std::uint32_t>(sampleRate);
    format_.blockAlign = static_cast<std::uint16_t>(channels * 2);
    format_.avgBytesPerSec = format_.samplesPerSec * format_.blockAlign;
    format_.bitsPerSample = 16;
    format_.cbSize = 0;
    writer_ = std::make_unique<WAVwriter>(this, format_, queue_);
}

void TChannel::Attach(TSCapture& device) { Attach(device.Channels()); }

void TChannel::Attach(CaptureChannelList& deviceChannels)
{
    device_ = &deviceChannels;
    device_->Add(this);
}

void TChannel::Detach() { device_->Remove(this); }

void TChannel::Start()
{
    std::lock_guard lock(*device_);
    switchedOn_.store(true);
    captureFailed_ = false;
    if (RecordMode() == kManual) {
        if (!startWriter())
            setStatus(ChannelStatus::Recording);
        return;
    }
    setStatus(ChannelStatus::Listening);
    common::WriteLog("VOX Activated for: " + name_);
}

void TChannel::Stop()
{
    std::lock_guard lock(*device_);
    setStatus(ChannelStatus::Idle);
    switchedOn_.store(false);
    captureFailed_ = false;
    if (writer_->Recording())
        stopWriter();
}

// Opens a file unless one is open; true when it did. The status follows only a file that
// really opened, so the panel never shows a recording that is not happening.
bool TChannel::startWriter()
{
    if (writer_->Recording())
        return false;
    writer_->Start(folder_, name_);
    captureFailed_ = false;
    setStatus(ChannelStatus::Recording);
    common::WriteLog("Record started: " + name_);
    return true;
}

// The audio file is closed even when its sidecar cannot be updated, so the log says so either way.
void TChannel::stopWriter()
{
    try {
        writer_->Stop();
    } catch (...) {
        common::WriteLog("Record complete: " + name_);
        throw;
    }
    common::WriteLog("Record complete: " + name_);
}

void TChannel::SetVOXLevel(int level)
{
    voxLevel_.store(level);
    threshold_.store(ThresholdOf(level));
}

void TChannel::SetVOXTime(int seconds) { voxTime_.store(seconds); }

void TChannel::SetCh(int channelMode)
{
    std::lock_guard lock(*device_);
    channelMode_.store(channelMode);
    platform::PcmFormat f;
    f.sampleRate = static_cast<int>(format_.samplesPerSec);
    SetFormat(f);
}

void TChannel::SetFormat(const platform::PcmFormat& deviceFormat)
{
    std::lock_guard lock(*device_);
    const bool wasRecording = writer_->Recording();
    writer_.reset(); // closes and hands on the open file
    if (wasRecording)
        common::WriteLog("Record complete: " + name_);
    captureFailed_ = false;
    makeWriter(deviceFormat.sampleRate);
}

void TChannel::SetName(const std::string& name)
{
    std::lock_guard lock(*device_);
    name_ = name;
}

void TChannel::SetFolder(const std::string& folder)
{
    std::lock_guard lock(*device_);
    folder_ = folder;
}

void TChannel::SetMode(int mode)
{
    std::lock_guard lock(*device_);
    mode_.store(mode);
}

void TChannel::SetMinimumLength(int seconds)
{
    std::lock_guard lock(*device_);
    minimumLength_.store(seconds);
}

// A failure here must not end the device's capture thread, which feeds every other channel of
// the device too: it is reported once and the channel tries again later.
void TChannel::ResumeAfterReopen()
{
    if (!SwitchedOn())
        return;
    try {
        Start();
    } catch (const std::exception& e) {
        reportFailure(e);
    }
}

void TChannel::Process(const short* signal, int stereoBytes, int peak)
{
    lastPeak_.store(peak, std::memory_order_relaxed);
    if (!writer_ || !SwitchedOn())
        return;
    // The device counts stereo bytes; a one-sided or mono signal has half as many.
    const int bytes = ChannelMode() == kStereo ? stereoBytes : stereoBytes / 2;
    try {
        if (RecordMode() == kManual) {
            // A file that failed to open on this thread is tried again, so that a disk with
            // room again or a folder that is back does not end the recording for good.
            if (captureFailed_ && !writer_->Recording() && mayRetry(Now()))
                startWriter();
            write(signal, bytes, peak);
        } else {
            processVoice(signal, bytes, peak);
        }
    } catch (const std::exception& e) {
        reportFailure(e);
    }
}

// Decided once per pass on the block's peak: a loud block opens a file (it is the file's
// first block, there is no pre-roll), and the first pass after the detect time of silence
// closes it and is not written.
void TChannel::processVoice(const short* signal, int bytes, int peak)
{
    const double now = Now();
    if (peak > Threshold()) {
        lastLoud_ = now;
        if (!writer_->Recording() && (!captureFailed_ || mayRetry(now)))
            startWriter();
    } else if (MsBetween(lastLoud_, now) / 1000 >= DetectTime()) {
        setStatus(ChannelStatus::Listening);
        if (writer_->Recording())
            stopWriter();
    }
    write(signal, bytes, peak);
}

void TChannel::write(const short* signal, int bytes, int peak)
{
    if (writer_->Recording())
        writer_->Write(signal, bytes, peak);
}

// Kept for the readers of the channel's state (panels, snapshots) and posted to the sink,
// which passes on only changes.
void TChannel::setStatus(ChannelStatus status)
{
    status_.store(status, std::memory_order_relaxed);
    common::Sink().PostStatus(Index(), status);
}

bool TChannel::mayRetry(double now) const { return MsBetween(lastFailure_, now) >= kRetryMs; }

// Told once per lasting fault, without waiting for anyone; the panel shows what the channel
// really does now.
void TChannel::reportFailure(const std::exception& e)
{
    lastFailure_ = Now();
    const ChannelStatus status = writer_->Recording() ? ChannelStatus::Recording
                       : RecordMode() == kManual ? ChannelStatus::Idle
                                                 : ChannelStatus::Listening;
    setStatus(status);
    if (captureFailed_)
        return;
    captureFailed_ = true;
    common::WriteLog("Recording failed for " + name_ + ": " + e.what());
    common::Sink().ShowError("ORVA", e.what());
}

} // namespace orva::engine
