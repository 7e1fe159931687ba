#pragma once
// Channels recording from capture devices of the virtual sound layer in simulated time: the
// devices' capture threads and the writer thread run for real, the clock moves only when the
// test steps it, and each step waits until every device has run its pass.
#include "WavFileCheck.h"
#include "config/Config.h"
#include "engine/FinishedFileSink.h"
#include "engine/RecordingWriter.h"
#include "engine/Sidecar.h"
#include "engine/Channel.h"
#include "engine/DeviceCapture.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ManualClock.h"
#include "platform/sound/VirtualCaptureSource.h"
#include "platform/sound/VirtualSoundServices.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "engine/FileAccessMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orva::test {

inline constexpr int kRigRate = 8000;
inline constexpr int kRigBlockFrames = kRigRate / 8;
inline constexpr double kRigMs = 1.0 / 86400000.0;

// Frame k of every rig device: left = k, right = -k - 1 (16-bit wrap), so every sample says
// where in the device's stream it belongs.
inline std::int16_t RigLeft(std::int64_t k)
{
    return static_cast<std::int16_t>(k);
}
inline std::int16_t RigRight(std::int64_t k)
{
    return static_cast<std::int16_t>(-k - 1);
}
inline std::int16_t RigMono(std::int64_t k)
{
    return static_cast<std::int16_t>((RigLeft(k) >> 1) + (RigRight(k) >> 1));
}

inline platform::VirtualSignal RigRamp()
{
    return [](std::int64_t first, int frames, const platform::PcmFormat&, std::int16_t* out) {
        for (int i = 0; i < frames; ++i) {
            out[2 * i] = RigLeft(first + i);
            out[2 * i + 1] = RigRight(first + i);
        }
    };
}

// The finished files, in the order they came; when asked to, the next Add holds the writer
// thread until it is released, as a disk that stalls would.
class StallingQueue final : public engine::FinishedFileSink {
public:
    void Add(const std::string& sidecarPath) override
    {
        std::unique_lock lock(mutex_);
        paths_.push_back(sidecarPath);
        if (!stallNext_)
            return;
        stallNext_ = false;
        stalled_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return !stalled_; });
    }
    void StallNextAdd()
    {
        std::lock_guard lock(mutex_);
        stallNext_ = true;
    }
    bool WaitUntilStalled()
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return stalled_; });
    }
    bool Stalled() const
    {
        std::lock_guard lock(mutex_);
        return stalled_;
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        stalled_ = false;
        cv_.notify_all();
    }
    std::vector<std::string> Paths() const
    {
        std::lock_guard lock(mutex_);
        return paths_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> paths_;
    bool stallNext_ = false;
    bool stalled_ = false;
};

class RecordingRig : public ::testing::Test {
protected:
    explicit RecordingRig(int ringSeconds = engine::RecordingWriter::kDefaultRingSeconds,
                          engine::WriteBatch batch = engine::WriteBatch{},
                          engine::WriterWakes wakes = engine::WriterWakes{})
        : writer(ringSeconds, batch, wakes)
    {
        recordings = dir.file("rec");
        std::filesystem::create_directories(recordings);
        orva::engine::FileAccessMutex::Shared().SetFolder(dir.path());
        fileSettings.dataFolder = dir.path();
        fileSettings.splitInterval = 0;
        PublishFileSettings();
        sound.FollowClock(clock);
        writer.Start();
    }
    // What files opened from now on take: fileSettings as it is now.
    void PublishFileSettings() { writer.FileSettings().Publish(fileSettings); }

    ~RecordingRig() override
    {
        for (auto& c : channels)
            c->Detach();
        for (auto& d : devices)
            d->Stop();
        channels.clear();
        devices.clear();
        writer.Stop();
        sound.StopFollowingClock();
    }

    engine::DeviceCapture& AddDevice(platform::VirtualSignal signal = RigRamp())
    {
        sources.push_back(sound.AddCaptureDevice("In" + std::to_string(devices.size()), std::move(signal)));
        devices.push_back(
            std::make_unique<engine::DeviceCapture>(sound, clock, sources.back()->Id(), -1, kRigRate, 2, 16));
        return *devices.back();
    }

    engine::Channel& AddChannel(engine::DeviceCapture& device, common::ChannelSide side, common::RecordMode mode,
                                const std::string& name)
    {
        channels.push_back(std::make_unique<engine::Channel>(name, device, side, writer, &queue, clock));
        engine::Channel& c = *channels.back();
        c.SetIndex(static_cast<int>(channels.size()) - 1);
        c.SetFolder(recordings);
        c.SetMode(mode);
        c.Attach(device);
        return c;
    }

    void StartDevices()
    {
        frames.assign(devices.size(), 0);
        passes.assign(devices.size(), 0);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            devices[i]->Start();
            passes[i] = devices[i]->Passes();
        }
    }

    // Moves simulated time on by ms and waits until every running device has run the pass for
    // the block that completed (if one did), and then until the writer has written what the
    // pass handed over, unless the writer is held on purpose: so the writer is never behind
    // by more than a pass, however slow the machine (or a sanitizer) makes it.
    void Step(std::int64_t ms = 125)
    {
        stepDevices(ms);
        const std::uint64_t begun = writer.DrainsBegun();
        writer.Wake();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (writer.DrainsFinished() <= begun && !queue.Stalled()) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the writer did not drain";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    void stepDevices(std::int64_t ms)
    {
        clock.AdvanceMs(ms);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (devices[i]->Stopped() || devices[i]->Lost())
                continue;
            // The device hands over whole fragments; a pass comes when one completes a block.
            const std::int64_t piece = fragmentMs > 0 ? fragmentMs * kRigRate / 1000 : 1;
            const std::int64_t before = frames[i] / piece * piece / kRigBlockFrames;
            frames[i] += ms * kRigRate / 1000;
            if (frames[i] / piece * piece / kRigBlockFrames == before)
                continue;
            ++passes[i];
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (devices[i]->Passes() < passes[i] && !devices[i]->Lost()) {
                ASSERT_LT(std::chrono::steady_clock::now(), limit) << "a capture pass did not come";
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    }
    void Run(double seconds)
    {
        const int steps = static_cast<int>(seconds * 8 + 0.5);
        for (int i = 0; i < steps; ++i)
            Step();
    }

    // The sidecars of the finished files of one channel, in the order they were handed on.
    std::vector<engine::SidecarRecord> RecordsOf(const std::string& channel) const
    {
        std::vector<engine::SidecarRecord> out;
        for (const std::string& p : queue.Paths()) {
            engine::SidecarRecord r = engine::ReadSidecar(p);
            if (r.channelName == channel)
                out.push_back(r);
        }
        return out;
    }

    static std::vector<std::int16_t> Samples(const std::string& wav)
    {
        const WavFacts f = ReadWav(wav);
        std::vector<std::int16_t> out(f.samples.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::int16_t>(LeU16(f.samples, 2 * i));
        return out;
    }

    // The expected sample at position i of a file of this side whose first frame is frame 0.
    static std::int16_t Expected(common::ChannelSide side, std::size_t i)
    {
        switch (side) {
        case common::ChannelSide::Left: return RigLeft(static_cast<std::int64_t>(i));
        case common::ChannelSide::Right: return RigRight(static_cast<std::int64_t>(i));
        case common::ChannelSide::Mono: return RigMono(static_cast<std::int64_t>(i));
        case common::ChannelSide::Stereo:
            return i % 2 == 0 ? RigLeft(static_cast<std::int64_t>(i / 2)) : RigRight(static_cast<std::int64_t>(i / 2));
        }
        return 0;
    }

    TempDir dir;
    std::string recordings;
    const double start = platform::EncodeDateTime(platform::DateParts{2013, 8, 5, 10, 0, 0, 0});
    platform::ManualClock clock{start};
    RecordingEventSink ui{clock};
    platform::VirtualSoundServices sound{clock};
    StallingQueue queue;
    engine::RecordingWriter writer;
    engine::RecordingSettings fileSettings; // published by the constructor
    std::vector<std::shared_ptr<platform::VirtualCaptureSource>> sources;
    std::vector<std::unique_ptr<engine::DeviceCapture>> devices;
    std::vector<std::unique_ptr<engine::Channel>> channels;
    std::vector<std::int64_t> frames;  // delivered to each device since it started
    std::vector<std::uint64_t> passes; // passes each device must have run
    int fragmentMs = 0;                // the devices' fragment length, 0 while they keep none
};

} // namespace orva::test
