#pragma once
#include "platform/AutoResetEvent.h"
#include "platform/sound/SoundError.h"
#include "platform/sound/SourceControls.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orva::platform {

// PCM format of a capture or playback stream (8 or 16 bits).
struct PcmFormat {
    int sampleRate = 44100;
    int channels = 2;
    int bitsPerSample = 16;
    int BlockAlign() const { return channels * bitsPerSample / 8; }
    int AvgBytesPerSec() const { return sampleRate * BlockAlign(); }
    // The byte value of silence: 8-bit audio is unsigned.
    std::uint8_t SilenceByte() const { return bitsPerSample == 8 ? 128 : 0; }
};

// One device as the enumeration reports it. An empty id is the system's default device, which
// every enumeration lists first.
struct SoundDeviceInfo {
    std::string id;
    std::string description;
    std::string module;
    bool monitor = false; // records what an output plays, not an input
};

// Answers true to go on with the enumeration, false to stop it.
using DeviceCallback = std::function<bool(const SoundDeviceInfo&)>;

// When the audio a reader took was captured: the monotonic ticks (Clock::TickMs, so the
// wall-clock time is Now() less the tick's age) of its first and its last frame. A recording
// takes its start time from the capture time of its first sample, not from the moment it was
// switched on; a stretch whose last frame lies later than its length says spans a gap.
struct CaptureTicks {
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
};

// How a capture stream keeps its audio for the reader: up to ringBytes wait to be read (whole
// frames), and the stream sets wake whenever at least wakeBytes wait, and once when it fails.
struct CaptureStreamSetup {
    std::uint32_t ringBytes = 0;
    std::uint32_t wakeBytes = 0;
    AutoResetEvent* wake = nullptr;
};

// A capture stream: while started, the service puts what it captures into the stream's ring
// (CaptureRing), with when it was captured, and the reader takes it out in order.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    virtual std::error_code Start() = 0;
    virtual std::error_code Stop() = 0;
    // Bytes captured and not read yet. SoundError::ServerUnreachable once the stream failed.
    virtual std::error_code Available(std::uint32_t& bytes) = 0;
    // Moves the oldest bytes (whole frames, at most what is available) to out.
    virtual std::error_code Read(std::uint8_t* out, std::uint32_t bytes, CaptureTicks& ticks) = 0;
    // Bytes captured since the stream was opened: it moves whenever audio arrives, read or not.
    virtual std::uint64_t CapturedBytes() const = 0;
    // Whether breaks in the audio (held up, lost) go to the sound log; on until switched off.
    // Audio nobody records is no news, and under load every device has breaks.
    virtual void SetBreaksLogged(bool logged) { (void)logged; }
    // Asks for the audio in pieces of about ms each: short ones for a smooth meter, long ones
    // so that an unattended capture wakes the sound server and the reader seldom. Changed on
    // the running capture without a gap or a lost sample. Until asked, the service's own.
    virtual std::error_code SetFragmentMs(int ms)
    {
        (void)ms;
        return {};
    }
    // The piece length the service grants (ms), 0 until it has answered a SetFragmentMs.
    virtual int FragmentMs() const { return 0; }
};

// An opened capture device: opens its capture streams.
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual std::error_code OpenStream(const PcmFormat& format, const CaptureStreamSetup& setup,
                                       std::unique_ptr<CaptureStream>& out) = 0;
};

// What a playback stream plays. The stream pulls from it on the stream's own thread (the sound
// server's loop, or whoever moves a virtual output's time on) whenever the device wants more.
class PlaybackSource {
public:
    virtual ~PlaybackSource() = default;
    // Copies up to bytes (whole frames) of the next audio to out and answers how many. Fewer
    // means nothing more is ready yet; the stream plays silence for the rest. Never blocks.
    virtual std::size_t Pull(std::uint8_t* out, std::size_t bytes) = 0;
};

// A playback stream: while started it plays what it pulls from its source. Volume is a linear
// amplitude factor per output side. A stream whose device went (server gone, sink removed) is
// lost: Lost() answers true, Start answers SoundError::StreamLost, and the owner opens a new one.
class PlaybackStream {
public:
    virtual ~PlaybackStream() = default;
    // Pulls and plays from the source's next byte; HeardBytes counts from 0 again.
    virtual std::error_code Start() = 0;
    // Stops at once. What was pulled and not heard yet is dropped, so the owner takes its
    // source back to HeardBytes() to go on from what was heard.
    virtual std::error_code Stop() = 0;
    // Bytes of the source heard since Start (pulled, less what the device still holds);
    // kept after Stop until the next Start.
    virtual std::uint64_t HeardBytes() = 0;
    virtual bool Lost() const = 0;
    // Each side from 0 (silence) to 1 (full level); a mono source is heard on both sides.
    virtual std::error_code SetGains(double left, double right) = 0;
};

// An opened output device.
class PlaybackDevice {
public:
    virtual ~PlaybackDevice() = default;
    // The source outlives the stream.
    virtual std::error_code OpenStream(const PcmFormat& format, PlaybackSource& source,
                                       std::unique_ptr<PlaybackStream>& out) = 0;
};

// The sound layer: PulseAudio on a desktop, or the in-process virtual backend for tests and
// the demo. Its owner (the recorder, or a test) hands it to whoever needs it. Every call of
// this layer answers an empty std::error_code on success, a SoundError otherwise.
class SoundServices {
public:
    virtual ~SoundServices() = default;

    virtual std::error_code EnumerateCapture(const DeviceCallback& callback) = 0;
    virtual std::error_code CreateCapture(const std::string& id, std::unique_ptr<CaptureDevice>& out) = 0;
    // The controls of the capture source with that id (the id CreateCapture takes; "" for the
    // default source). DeviceGone when there is no such source, Unsupported when it has none.
    virtual std::error_code OpenSourceControls(const std::string& captureId, std::unique_ptr<SourceControls>& out) = 0;

    virtual std::error_code EnumeratePlayback(const DeviceCallback& callback) = 0;
    virtual std::error_code CreatePlayback(const std::string& id, std::unique_ptr<PlaybackDevice>& out) = 0;
};

} // namespace orva::platform
