#pragma once
#include "engine/CaptureTime.h"
#include "platform/sound/SoundServices.h"

namespace orva::engine {

// What a capture device feeds: a channel recorder (or a test sink). The device calls ProcessAt
// on its capture thread, while it holds its channel-list lock, once per pass, with the signal
// that the sink's mode selects:
//   mode 0 left, 1 right, 2 both sides as mono: 16-bit mono samples, peak of that signal;
//   mode 3 stereo: the interleaved 16-bit stereo data, the mono peak.
// stereoBytes is always the stereo byte count of the pass; a mono signal holds half of it.
// time is when the pass's first sample was captured.
class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    virtual int ChannelMode() const = 0;
    virtual void Process(const short* signal, int stereoBytes, int peak) = 0;
    // A sink that does not care when its audio was captured leaves this as it is.
    virtual void ProcessAt(const short* signal, int stereoBytes, int peak, const CaptureTime& time)
    {
        (void)time;
        Process(signal, stereoBytes, peak);
    }

    // When the device is reopened at another sample rate it tells every attached sink, under
    // its channel-list lock, first the new device format (a channel closes its open file and
    // prepares a writer for the new rate), and once capturing runs again asks it to resume
    // (a channel that is switched on starts again, so recording goes on at the new rate).
    // A sink that only listens needs neither.
    virtual void DeviceFormatChanged(const platform::PcmFormat& deviceFormat) { (void)deviceFormat; }
    virtual void ResumeAfterReopen() {}
    // The device has gone (its sound server went away): on the capture thread, under the
    // channel-list lock, and without waiting for anything.
    virtual void DeviceLost() {}
};

} // namespace orva::engine
