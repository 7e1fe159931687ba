#pragma once
#include "platform/Clock.h"
#include "platform/sound/PulseContext.h"
#include "platform/sound/PulseQueries.h"
#include "platform/sound/SoundServices.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace orva::platform {

// The sound layer over PulseAudio (and PipeWire's PulseAudio service). Capture devices are the
// server's sources, named by the source name: first the default source (empty id), then every
// real source, then the monitors of the sinks. Output devices are the sinks, the default first.
// The connection is made on first use and made again after it was lost, so a restarted server
// is found by the next enumeration or device creation. Without a server every call answers
// SoundError::ServerUnreachable.
class PulseSoundServices final : public SoundServices {
public:
    // clock: what capture ticks are read from; it outlives the services and their devices.
    explicit PulseSoundServices(const Clock& clock) : clock_(clock) {}

    std::error_code EnumerateCapture(const DeviceCallback& callback) override;
    std::error_code CreateCapture(const std::string& id, std::unique_ptr<CaptureDevice>& out) override;
    // By the source's name, as capture opens it; "" for the default source (the controls then
    // follows whichever source the server's default is).
    std::error_code OpenSourceControls(const std::string& captureId, std::unique_ptr<SourceControls>& out) override;

    std::error_code EnumeratePlayback(const DeviceCallback& callback) override;
    std::error_code CreatePlayback(const std::string& id, std::unique_ptr<PlaybackDevice>& out) override;

private:
    // The connection kept in slot, made afresh when there is none or it was lost.
    std::error_code connection(std::shared_ptr<PulseContext>& slot, std::shared_ptr<PulseContext>& out);
    // The capture connection, the server's defaults and its capture sources.
    std::error_code captureSources(std::shared_ptr<PulseContext>& context, PulseDefaults& defaults,
                                   std::vector<PulseDeviceEntry>& sources);
    void holdOff();

    const Clock& clock_;
    std::mutex mutex_;
    // After a server took a connection but did not answer, no new connection is tried before
    // this time: each try would wait its full time, and a start with many devices or a close
    // would wait for all of them in turn.
    std::chrono::steady_clock::time_point quietUntil_{};
    // Capture, source controls and the device lists.
    std::shared_ptr<PulseContext> context_;
    // Playback has a connection of its own: PipeWire's PulseAudio service holds back, for
    // seconds at a time, the audio a connection records from the monitor of a sink on which
    // the same connection plays, so a recorder of that monitor would lose audio while the
    // browser plays.
    std::shared_ptr<PulseContext> playbackContext_;
};

} // namespace orva::platform
