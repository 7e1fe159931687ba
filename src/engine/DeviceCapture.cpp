#include "engine/DeviceCapture.h"

#include "platform/sound/SoundFailure.h"
#include "engine/SplitStereo.h"
#include "common/EventLog.h"
#include "common/EventSink.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>

namespace orva::engine {

namespace {

constexpr int kBlocksPerSecond = 8;

// Counts every pass on the way out, whichever way it leaves.
struct PassCounter {
    std::atomic<std::uint64_t>& passes;
    ~PassCounter() { passes.fetch_add(1); }
};

} // namespace

DeviceCapture::DeviceCapture(platform::SoundServices& sound, const platform::Clock& clock, const std::string& deviceId,
                             int mixerDeviceNumber, int sampleRate, int channels, int bitsPerSample)
    : sound_(sound)
    , clock_(clock)
    , deviceId_(deviceId)
    , deviceName_(platform::SoundDeviceName(deviceId))
    , hasControls_(mixerDeviceNumber >= 0)
    , level_(sound, mixerDeviceNumber < 0 ? std::nullopt : std::optional<std::string>(deviceId))
    , index_(mixerDeviceNumber)
{
    event_ = std::make_unique<platform::AutoResetEvent>();
    setFormat(sampleRate, channels, bitsPerSample);
    openSound();
}

DeviceCapture::DeviceCapture(platform::SoundServices& sound, const platform::Clock& clock, const std::string& deviceId,
                             int mixerDeviceNumber, int sampleRate, Absent)
    : sound_(sound)
    , clock_(clock)
    , deviceId_(deviceId)
    , deviceName_(platform::SoundDeviceName(deviceId))
    , hasControls_(mixerDeviceNumber >= 0)
    , level_(sound, std::nullopt)
    , index_(mixerDeviceNumber)
{
    event_ = std::make_unique<platform::AutoResetEvent>();
    format_.sampleRate = sampleRate;
    format_.channels = 2;
    format_.bitsPerSample = 16;
    lost_.store(true);
}

DeviceCapture::~DeviceCapture()
{
    // A thread left running would outlive the device it reads.
    Stop();
}

void DeviceCapture::check(std::error_code result) const
{
    platform::CheckSound(result, deviceName_, common::WriteLog);
}

void DeviceCapture::setFormat(int sampleRate, int channels, int bitsPerSample)
{
    format_.sampleRate = sampleRate;
    format_.channels = channels;
    format_.bitsPerSample = bitsPerSample;
    // The split reads 16-bit stereo frames; anything else would be read as noise.
    if (channels != 2 || bitsPerSample != 16 || sampleRate <= 0)
        check(platform::SoundError::FormatRefused);
}

void DeviceCapture::openSound()
{
    check(sound_.CreateCapture(deviceId_, capture_));
    openStream();
}

void DeviceCapture::openStream()
{
    const int align = format_.BlockAlign();
    const int eighth = format_.AvgBytesPerSec() / kBlocksPerSecond;
    blockSize_ = eighth - eighth % align;
    bufferSize_ = blockSize_ * kBlocksPerBuffer;

    // Sized once for the largest pass (a whole ring), so a pass never allocates.
    const auto bufferSamples = static_cast<size_t>(bufferSize_ / 2);
    data_.assign(bufferSamples, 0);
    left_.assign(bufferSamples / 2 + 1, 0);
    right_.assign(bufferSamples / 2 + 1, 0);
    mono_.assign(bufferSamples / 2 + 1, 0);

    stream_.reset();
    askedFragmentMs_ = 0;
    const platform::CaptureStreamSetup setup{static_cast<std::uint32_t>(bufferSize_),
                                             static_cast<std::uint32_t>(blockSize_), event_.get()};
    check(capture_->OpenStream(format_, setup, stream_));
    stream_->SetBreaksLogged(recorded_);
}

void DeviceCapture::Start()
{
    if (!stopped_.load())
        return;
    if (!stream_)
        check(platform::SoundError::NotOpen); // released and not reopened
    event_->Reset();
    followWatchers();
    check(stream_->Start());
    lost_.store(false);
    // A device that never delivers is told from this moment on.
    const std::int64_t now = clock_.TickMs();
    lastAudioMs_.store(now);
    stretchSinceMs_.store(now);
    seenMovingMs_ = now;
    seenCaptured_ = stream_->CapturedBytes();
    if (watchers_)
        watchers_->Follow(event_.get());
    try {
        thread_.Start("orva-cap" + std::to_string(index_),
                      [this](const std::atomic<bool>& stopping) { run(stopping); });
    } catch (...) {
        if (watchers_)
            watchers_->Unfollow(event_.get());
        stream_->Stop();
        throw;
    }
    stopped_.store(false);
}

void DeviceCapture::Stop()
{
    if (stopped_.load())
        return;
    stopped_.store(true);
    // Woken at once rather than at the next block, which may never come.
    thread_.Stop([this] { event_->Set(); });
    if (watchers_)
        watchers_->Unfollow(event_.get());
    // Not checked: stopping a device that has gone away must still leave it stopped.
    stream_->Stop();
}

// Sleeps on the block event and runs a pass each time it wakes. A failure of the sound layer
// ends the loop: it is logged and shown without waiting for the user (the thread must never
// hang on the user interface), and the channels close their recordings.
void DeviceCapture::run(const std::atomic<bool>& stopping)
{
    try {
        while (!stopping.load()) {
            event_->Wait();
            if (!stopping.load())
                Process();
        }
    } catch (const std::exception& e) {
        reportLost(e.what());
    } catch (...) {
        reportLost("Unknown error in the audio capture");
    }
}

void DeviceCapture::reportLost(const char* what)
{
    lost_.store(true);
    try {
        common::WriteLog(std::string("Audio capture stopped: ") + what);
        common::Sink().ShowError("ORVA", what);
    } catch (...) {
        // The report must not take the process down with it.
    }
    std::lock_guard lock(channels_);
    const std::vector<CaptureSink*>& sinks = channels_.LockedItems();
    for (size_t i = 0; i < sinks.size(); ++i)
        if (sinks[i])
            sinks[i]->DeviceLost();
}

void DeviceCapture::Process()
{
    PassCounter counter{passes_};
    if (!stream_)
        return;
    followWatchers();
    const CaptureTime now = CaptureTime::Now(clock_);
    std::uint32_t arrived = 0;
    check(stream_->Available(arrived));
    const std::uint32_t ready = arrived - arrived % static_cast<std::uint32_t>(blockSize_);
    if (ready == 0)
        return;
    const int blocks = static_cast<int>(ready / static_cast<std::uint32_t>(blockSize_));
    for (int b = 0; b < blocks; ++b)
        readBlock(now, arrived, b);
    dataLength_.store(static_cast<int>(ready));
    noteStretch(blocks);
    readBytes_.fetch_add(ready);
    deliverBlocks(static_cast<int>(ready));
    if (agc_.load())
        level_.AdjustGain(leftPeak_.load(), rightPeak_.load());
}

std::int64_t DeviceCapture::LastAudioMs(std::int64_t now)
{
    if (stream_ && !stopped_.load()) {
        const std::uint64_t captured = stream_->CapturedBytes();
        if (captured != seenCaptured_) {
            seenCaptured_ = captured;
            seenMovingMs_ = now;
        }
    }
    return std::max(lastAudioMs_.load(), seenMovingMs_);
}

void DeviceCapture::SetRecorded(bool recorded)
{
    recorded_ = recorded;
    if (stream_)
        stream_->SetBreaksLogged(recorded);
}

// Block b of the pass and when it was captured: from the capture time of its first frame, or
// of its last where the two lie further apart than the block lasts. Such a block holds the end
// of the audio before a gap and the start of the audio after it; it belongs after the gap, so
// that the channels see the gap and fill it. A capture time the sound layer cannot know yet
// (later than now) gives way to the clock: all that arrived was captured by now, each block as
// long before as the audio after it lasts.
void DeviceCapture::readBlock(const CaptureTime& now, std::uint32_t arrived, int b)
{
    platform::CaptureTicks ticks;
    auto* into = reinterpret_cast<std::uint8_t*>(data_.data()) + static_cast<std::ptrdiff_t>(b) * blockSize_;
    check(stream_->Read(into, static_cast<std::uint32_t>(blockSize_), ticks));
    const std::int64_t blockFrames = blockSize_ / format_.BlockAlign();
    CaptureTime& time = blockTimes_[static_cast<std::size_t>(b)];
    if (ticks.firstMs > now.tickMs) {
        time = now.After(-(static_cast<std::int64_t>(arrived) / format_.BlockAlign() - b * blockFrames),
                         format_.sampleRate);
        return;
    }
    time = now.AtTick(ticks.firstMs);
    const CaptureTime expectedEnd = time.After(blockFrames - 1, format_.sampleRate);
    if (ticks.lastMs <= now.tickMs && ticks.lastMs - expectedEnd.tickMs > kBlockGapMs)
        time = now.AtTick(ticks.lastMs).After(-(blockFrames - 1), format_.sampleRate);
}

// When the pass's audio was captured, not when a busy thread got to it: old audio taken late
// must not hide a gap after it.
void DeviceCapture::noteStretch(int blocks)
{
    const std::int64_t blockFrames = blockSize_ / format_.BlockAlign();
    std::int64_t end = lastAudioMs_.load();
    for (int b = 0; b < blocks; ++b) {
        const CaptureTime& time = blockTimes_[static_cast<std::size_t>(b)];
        if (time.tickMs - end > kBreakMs)
            stretchSinceMs_.store(time.tickMs);
        end = time.After(blockFrames, format_.sampleRate).tickMs;
    }
    lastAudioMs_.store(end);
}

// Asks for the fragment length that suits whether a meter is watched, when that has changed.
// A refusal is not fatal: the capture goes on in the length it had, and the next pass asks again.
void DeviceCapture::followWatchers()
{
    if (!watchers_)
        return;
    const int wanted = watchers_->Watched() ? kWatchedFragmentMs : kUnwatchedFragmentMs;
    if (wanted == askedFragmentMs_)
        return;
    if (!stream_->SetFragmentMs(wanted))
        askedFragmentMs_ = wanted;
}

int DeviceCapture::FragmentMs() const
{
    return stream_ ? stream_->FragmentMs() : 0;
}

// Each block goes to the sinks on its own, with its own capture time and peak: a channel's
// voice decision and pre-roll fall on the block, whether the pass took one block or four.
// The device's peaks are the pass's highest.
void DeviceCapture::deliverBlocks(int length)
{
    int left = 0, right = 0, mono = 0;
    for (int offset = 0; offset < length; offset += blockSize_) {
        const int bytes = std::min(blockSize_, length - offset);
        split(offset, bytes);
        left = std::max(left, leftPeak_.load());
        right = std::max(right, rightPeak_.load());
        mono = std::max(mono, monoPeak_.load());
        deliver(blockTimes_[static_cast<std::size_t>(offset / blockSize_)], offset, bytes);
    }
    leftPeak_.store(left);
    rightPeak_.store(right);
    monoPeak_.store(mono);
}

void DeviceCapture::split(int offsetBytes, int bytes)
{
    const auto side = static_cast<std::size_t>(offsetBytes / 4);
    const SplitPeaks peaks = SplitStereo(data_.data() + offsetBytes / 2, bytes / 4, left_.data() + side,
                                         right_.data() + side, mono_.data() + side);
    leftPeak_.store(peaks.left);
    rightPeak_.store(peaks.right);
    monoPeak_.store(peaks.mono);
}

void DeviceCapture::deliver(const CaptureTime& time, int offsetBytes, int bytes)
{
    const auto side = static_cast<std::size_t>(offsetBytes / 4);
    const short* left = left_.data() + side;
    const short* right = right_.data() + side;
    const short* mono = mono_.data() + side;
    const short* stereo = data_.data() + offsetBytes / 2;
    std::lock_guard lock(channels_);
    const std::vector<CaptureSink*>& sinks = channels_.LockedItems();
    // By index: a channel may detach itself from inside its Process.
    for (size_t i = 0; i < sinks.size(); ++i) {
        CaptureSink* sink = sinks[i];
        if (!sink)
            continue;
        switch (sink->ChannelMode()) {
        case 0: sink->ProcessAt(left, bytes, leftPeak_.load(), time); break;
        case 1: sink->ProcessAt(right, bytes, rightPeak_.load(), time); break;
        case 2: sink->ProcessAt(mono, bytes, monoPeak_.load(), time); break;
        case 3: sink->ProcessAt(stereo, bytes, monoPeak_.load(), time); break;
        default: break; // no signal of that kind
        }
    }
}

void DeviceCapture::Release()
{
    Stop();
    stream_.reset();
    capture_.reset();
}

void DeviceCapture::ReopenSourceControls()
{
    if (hasControls_)
        level_.Open(deviceId_);
}

void DeviceCapture::Reopen(int sampleRate, int bitsPerSample)
{
    Release();
    event_ = std::make_unique<platform::AutoResetEvent>();
    readBytes_.store(0);
    setFormat(sampleRate, 2, bitsPerSample);
    {
        std::lock_guard lock(channels_);
        const std::vector<CaptureSink*>& sinks = channels_.LockedItems();
        for (size_t i = 0; i < sinks.size(); ++i) // by index: a channel may detach itself
            sinks[i]->DeviceFormatChanged(format_);
    }
    openSound();
    Start();
    std::lock_guard lock(channels_);
    const std::vector<CaptureSink*>& sinks = channels_.LockedItems();
    for (size_t i = 0; i < sinks.size(); ++i)
        sinks[i]->ResumeAfterReopen();
}

} // namespace orva::engine
