#pragma once
// What the capture tests share: the virtual sound layer installed for one test, sinks that
// record what a device feeds them, test signals, and a bounded wait for the capture thread.
#include "engine/CaptureSink.h"
#include "platform/ManualClock.h"
#include "platform/sound/VirtualSoundServices.h"
#include "support/RecordingEventSink.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orva::test {

// Frame k: left = k, right = -k - 1 (both wrapping in 16 bits), so every sample tells which
// frame and side it came from and any gap, repeat or swap shows.
inline std::int16_t RampLeft(std::int64_t k)
{
    return static_cast<std::int16_t>(k);
}
inline std::int16_t RampRight(std::int64_t k)
{
    return static_cast<std::int16_t>(-k - 1);
}

inline platform::VirtualSignal RampSignal()
{
    return [](std::int64_t first, int frames, const platform::PcmFormat&, std::int16_t* out) {
        for (int i = 0; i < frames; ++i) {
            out[2 * i] = RampLeft(first + i);
            out[2 * i + 1] = RampRight(first + i);
        }
    };
}

inline platform::VirtualSignal ConstantSignal(std::int16_t left, std::int16_t right)
{
    return [left, right](std::int64_t, int frames, const platform::PcmFormat&, std::int16_t* out) {
        for (int i = 0; i < frames; ++i) {
            out[2 * i] = left;
            out[2 * i + 1] = right;
        }
    };
}

// Records every pass it is fed. Its sample store is reserved up front, so feeding it does
// not allocate (the allocation test relies on that).
class TestSink : public engine::CaptureSink {
public:
    explicit TestSink(int mode, size_t reserveSamples = 1 << 20) : mode_(mode) { samples_.reserve(reserveSamples); }

    int ChannelMode() const override { return mode_; }

    void Process(const short* signal, int stereoBytes, int peak) override
    {
        {
            std::lock_guard lock(mutex_);
            const int count = mode_ == 3 ? stereoBytes / 2 : stereoBytes / 4;
            if (samples_.size() + static_cast<size_t>(count) <= samples_.capacity())
                samples_.insert(samples_.end(), signal, signal + count);
            lastBytes_ = stereoBytes;
            totalBytes_ += stereoBytes;
            lastPeak_ = peak;
        }
        if (onProcess)
            onProcess();
        calls_.fetch_add(1);
    }

    void DeviceFormatChanged(const platform::PcmFormat& format) override
    {
        std::lock_guard lock(mutex_);
        events_.push_back("format " + std::to_string(format.sampleRate) + " " + std::to_string(format.channels) + " " +
                          std::to_string(format.bitsPerSample));
    }
    void ResumeAfterReopen() override
    {
        std::lock_guard lock(mutex_);
        events_.push_back("resume");
    }

    int Calls() const { return calls_.load(); }
    int LastBytes() const
    {
        std::lock_guard lock(mutex_);
        return lastBytes_;
    }
    long long TotalBytes() const
    {
        std::lock_guard lock(mutex_);
        return totalBytes_;
    }
    int LastPeak() const
    {
        std::lock_guard lock(mutex_);
        return lastPeak_;
    }
    std::vector<std::int16_t> Samples() const
    {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

    std::function<void()> onProcess; // set before the sink is attached

private:
    const int mode_;
    mutable std::mutex mutex_;
    std::vector<std::int16_t> samples_;
    std::vector<std::string> events_;
    int lastBytes_ = 0;
    long long totalBytes_ = 0;
    int lastPeak_ = -1;
    std::atomic<int> calls_{0};
};

// The virtual sound layer and a recording user interface, for one test, in simulated time
// that moves only when a test moves it.
class CaptureFixture : public ::testing::Test {
protected:
    platform::ManualClock clock;
    RecordingEventSink ui{clock};
    platform::VirtualSoundServices sound{clock};
};

} // namespace orva::test
