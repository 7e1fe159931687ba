/*
 * Test helpers for the sound layer: a catcher that collects the sound layer's log lines, a polling
 * wait, a per-side level meter and a recorder. SoundLogCatcher installs the logger on construction
 * and removes it on destruction, so it should be scoped to one test. Record pulls whole blocks
 * from a capture stream each time its event fires, and PeaksOf turns the result into per-side
 * levels that ignore short clicks.
 */
#include "PulseTestHelpers.h"

#include "platform/sound/SoundLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace orva::test {

using namespace std::chrono_literals;

SoundLogCatcher::SoundLogCatcher()
{
    // The lambda captures this, so the logger must not outlive the catcher; the destructor clears
    // it for that reason.
    platform::SetSoundLogger([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

SoundLogCatcher::~SoundLogCatcher()
{
    platform::SetSoundLogger(nullptr);
}

std::vector<std::string> SoundLogCatcher::Lines() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can read it while logging goes on.
    return lines_;
}

bool SoundLogCatcher::Contains(const std::string& part) const
{
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

bool SoundLogCatcher::WaitFor(const std::string& part, std::chrono::milliseconds limit) const
{
    return WaitUntil([&] { return Contains(part); }, limit);
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return pred();
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

Peaks PeaksOf(const std::vector<std::int16_t>& stereo, std::size_t fromFrame)
{
    constexpr std::size_t kBlock = 441; // frames: 10 ms at 44.1 kHz, several cycles of a test tone
    std::vector<int> left, right;
    // Each block spans 2 * 441 samples; a shorter trailing block still yields a peak.
    for (std::size_t start = 2 * fromFrame; start + 1 < stereo.size(); start += 2 * kBlock) {
        const std::size_t end = std::min(stereo.size(), start + 2 * kBlock);
        int l = 0, r = 0;
        for (std::size_t i = start; i + 1 < end; i += 2) {
            l = std::max(l, std::abs(static_cast<int>(stereo[i])));
            r = std::max(r, std::abs(static_cast<int>(stereo[i + 1])));
        }
        left.push_back(l);
        right.push_back(r);
    }
    auto median = [](std::vector<int>& v) {
        if (v.empty())
            return 0;
        // For an even count this takes the upper middle: with 4 blocks, index 2.
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    return Peaks{median(left), median(right)};
}

std::vector<std::int16_t> Record(platform::SoundServices& sound, const std::string& id, int milliseconds, int rate)
{
    using namespace platform;
    std::vector<std::int16_t> samples;
    std::unique_ptr<CaptureDevice> device;
    std::unique_ptr<CaptureStream> stream;
    PcmFormat format;
    format.sampleRate = rate;
    // rate / 64 frames of 4 bytes each: at 44100 that is 689 frames, 2756 bytes, and 16 blocks
    // make about a quarter second.
    const std::uint32_t block = static_cast<std::uint32_t>(rate / 64) * 4;
    AutoResetEvent event;
    EXPECT_EQ(sound.CreateCapture(id, device), std::error_code());
    if (!device)
        return samples;
    EXPECT_EQ(device->OpenStream(format, CaptureStreamSetup{16 * block, block, &event}, stream), std::error_code());
    if (!stream)
        return samples;
    EXPECT_EQ(stream->Start(), std::error_code());
    // Counted in samples, two per frame: 300 ms at 44100 gives 13230 frames, 26460 samples.
    const std::size_t wanted = static_cast<std::size_t>(rate) * static_cast<std::size_t>(milliseconds) / 1000 * 2;
    std::vector<std::uint8_t> bytes(16 * block);
    while (samples.size() < wanted) {
        if (!event.WaitFor(2s)) {
            ADD_FAILURE() << "no audio from " << id << " for two seconds";
            break;
        }
        std::uint32_t ready = 0;
        if (stream->Available(ready) != std::error_code()) {
            ADD_FAILURE() << "capture from " << id << " failed";
            break;
        }
        // Only whole blocks are read; the rest waits in the ring for the next wake.
        ready -= ready % block;
        if (ready == 0)
            continue;
        CaptureTicks ticks;
        EXPECT_EQ(stream->Read(bytes.data(), ready, ticks), std::error_code());
        const auto* s = reinterpret_cast<const std::int16_t*>(bytes.data());
        samples.insert(samples.end(), s, s + ready / 2);
    }
    stream->Stop();
    return samples;
}

} // namespace orva::test
