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

constexpr int kBlocksPerBuffer = 16;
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
    createBuffers();
}

void DeviceCapture::createBuffers()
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

    buffer_.reset();
    check(capture_->CreateBuffer(format_, static_cast<std::uint32_t>(bufferSize_), buffer_));
    buffer_->SetBreaksLogged(recorded_);
    positions_.clear();
    for (int i = 0; i < kBlocksPerBuffer; ++i)
        positions_.push_back({static_cast<std::uint32_t>(blockSize_ * i + blockSize_ - 1), event_.get()});
    check(buffer_->SetNotificationPositions(positions_));
}

void DeviceCapture::Start()
{
    if (!stopped_.load())
        return;
    if (!buffer_)
        check(platform::SoundError::NotOpen); // released and not reopened
    event_->Reset();
    check(buffer_->Start());
    lost_.store(false);
    // A device that never delivers is told from this moment on.
    const std::int64_t now = clock_.TickMs();
    lastAudioMs_.store(now);
    seenMovingMs_ = now;
    buffer_->GetReadPosition(seenRingEnd_); // a failure shows at the first pass
    try {
        thread_.Start("orva-cap" + std::to_string(index_),
                      [this](const std::atomic<bool>& stopping) { run(stopping); });
    } catch (...) {
        buffer_->Stop();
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
    // Not checked: stopping a device that has gone away must still leave it stopped.
    buffer_->Stop();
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
    if (!buffer_)
        return;
    const CaptureTime now{clock_.Now(), clock_.TickMs()};
    std::uint32_t readPos = 0;
    check(buffer_->GetReadPosition(readPos));
    const std::uint32_t cursor = readCursor_.load();
    std::int64_t ready = static_cast<std::int64_t>(readPos) - cursor;
    if (ready < 0)
        ready += bufferSize_;
    const std::int64_t arrived = ready;
    ready -= ready % blockSize_;
    if (ready == 0)
        return;
    // Asked while the audio at the cursor is still unread: once it is read, the sound thread
    // may write over it at once, and the cursor would then point a whole ring later.
    const CaptureTime first = firstSampleTime(now, cursor, arrived);
    const int length = copyBlocks(static_cast<std::uint32_t>(ready));
    dataLength_.store(length);
    // When the pass's audio was captured, not when a busy thread got to it: old audio taken
    // late must not hide a gap after it.
    lastAudioMs_.store(first.After(length / format_.BlockAlign(), format_.sampleRate).tickMs);
    readCursor_.store(static_cast<std::uint32_t>((cursor + static_cast<std::uint32_t>(length)) %
                                                 static_cast<std::uint32_t>(bufferSize_)));
    split(length);
    deliver(first);
    if (agc_.load())
        level_.AdjustGain(leftPeak_.load(), rightPeak_.load());
}

std::int64_t DeviceCapture::LastAudioMs(std::int64_t now)
{
    std::uint32_t end = 0;
    if (buffer_ && !stopped_.load() && !buffer_->GetReadPosition(end) && end != seenRingEnd_) {
        seenRingEnd_ = end;
        seenMovingMs_ = now;
    }
    return std::max(lastAudioMs_.load(), seenMovingMs_);
}

void DeviceCapture::SetRecorded(bool recorded)
{
    recorded_ = recorded;
    if (buffer_)
        buffer_->SetBreaksLogged(recorded);
}

// When the pass's first sample was captured. The sound layer knows it when it stamps its
// audio as it arrives; otherwise everything up to the read position has been captured by
// now, and the first sample as long ago as the audio from it to the read position lasts.
CaptureTime DeviceCapture::firstSampleTime(const CaptureTime& now, std::uint32_t cursor, std::int64_t arrived) const
{
    std::int64_t tick = 0;
    if (!buffer_->GetCaptureTick(cursor, tick) && tick <= now.tickMs)
        return {now.wall - static_cast<double>(now.tickMs - tick) / 86400000.0, tick};
    return now.After(-(arrived / format_.BlockAlign()), format_.sampleRate);
}

int DeviceCapture::copyBlocks(std::uint32_t bytes)
{
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    check(buffer_->Lock(readCursor_.load(), bytes, p1, n1, p2, n2));
    // Never more than was asked for, whatever the regions say: the data block holds a ring.
    const std::uint32_t first = std::min(n1, bytes);
    const std::uint32_t second = p2 ? std::min(n2, bytes - first) : 0;
    auto* dest = reinterpret_cast<std::uint8_t*>(data_.data());
    std::memcpy(dest, p1, first);
    if (second)
        std::memcpy(dest + first, p2, second);
    check(buffer_->Unlock(p1, n1, p2, n2));
    return static_cast<int>(first + second);
}

void DeviceCapture::split(int bytes)
{
    const SplitPeaks peaks = SplitStereo(data_.data(), bytes / 4, left_.data(), right_.data(), mono_.data());
    leftPeak_.store(peaks.left);
    rightPeak_.store(peaks.right);
    monoPeak_.store(peaks.mono);
}

void DeviceCapture::deliver(const CaptureTime& time)
{
    const int bytes = dataLength_.load();
    std::lock_guard lock(channels_);
    const std::vector<CaptureSink*>& sinks = channels_.LockedItems();
    // By index: a channel may detach itself from inside its Process.
    for (size_t i = 0; i < sinks.size(); ++i) {
        CaptureSink* sink = sinks[i];
        if (!sink)
            continue;
        switch (sink->ChannelMode()) {
        case 0: sink->ProcessAt(left_.data(), bytes, leftPeak_.load(), time); break;
        case 1: sink->ProcessAt(right_.data(), bytes, rightPeak_.load(), time); break;
        case 2: sink->ProcessAt(mono_.data(), bytes, monoPeak_.load(), time); break;
        case 3: sink->ProcessAt(data_.data(), bytes, monoPeak_.load(), time); break;
        default: break; // no signal of that kind
        }
    }
}

void DeviceCapture::Release()
{
    Stop();
    positions_.clear();
    buffer_.reset();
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
    readCursor_.store(0);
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
