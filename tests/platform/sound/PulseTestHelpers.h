#pragma once
// Helpers shared by the tests that run against a private PulseAudio server.
#include "platform/sound/SoundServices.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orva::test {

// Keeps every line the sound layer logs while it lives (thread-safe), then puts stderr back.
class SoundLogCatcher {
public:
    SoundLogCatcher();
    ~SoundLogCatcher();
    SoundLogCatcher(const SoundLogCatcher&) = delete;
    SoundLogCatcher& operator=(const SoundLogCatcher&) = delete;

    std::vector<std::string> Lines() const;
    bool Contains(const std::string& part) const;
    // Waits (at most limit) for a line containing part.
    bool WaitFor(const std::string& part, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Polls until pred() holds or the limit passes; returns pred()'s last answer.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(5));

struct Peaks {
    int left = 0;
    int right = 0;
};

// The level of each side of interleaved 16-bit stereo samples, from the given frame on: the
// median of the peaks of 10 ms blocks. A server's resampler rings for a moment after a
// scheduling hiccup, and one click read as the peak of the whole stretch (PipeWire, which
// resamples every test tone to 48 kHz and back, read up to 8 % high); the median of the
// blocks is the tone's own peak.
Peaks PeaksOf(const std::vector<std::int16_t>& stereo, std::size_t fromFrame = 0);

// Records about milliseconds of 16-bit stereo at rate from the capture device id the way the
// capture device does it: a ring of a quarter second in 16 notified blocks, reading whole
// blocks up to the read position. Fails the current test (and returns what it has) when the
// service refuses or audio stops coming.
std::vector<std::int16_t> Record(platform::SoundServices& sound, const std::string& id, int milliseconds,
                                 int rate = 44100);

} // namespace orva::test
