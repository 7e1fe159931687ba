#pragma once
#include "platform/sound/SoundError.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace orva::platform {

// One input port of a source (a jack or connector: "analog-input-mic"), as the server has it.
struct SourcePort {
    std::string name;        // the server's name, used to select it
    std::string description; // shown to the user
    bool operator==(const SourcePort&) const = default;
};

// A source's volume per side on the recording scale: the amplitude factor times 65535, so 65535
// is the source's full level and 32768 half the amplitude (-6 dB); a source raised above its
// full level reads above 65535. A mono source reads the same value on both sides.
struct SideVolumes {
    std::int32_t left = 0;
    std::int32_t right = 0;
    bool operator==(const SideVolumes&) const = default;
};

// What changed on a source, for whoever follows it.
enum class SourceChange { Ports, ActivePort, Volume, Mute };

// The controls of one capture source, as PulseAudio and PipeWire offer them: its ports and the
// active one, its per-side volume and its mute. Every call answers an empty std::error_code on
// success and a SoundError otherwise (ServerUnreachable, DeviceGone for a source or port the
// server no longer has, InvalidArgument for a value the source cannot take).
//
// Volume, SetVolume, SetActivePort, Muted and SetMuted allocate nothing and do not wait for the
// server: gain control calls them from a capture thread. A backend answers from what it knows of
// the source and makes writes on the server in the background.
class SourceControls {
public:
    virtual ~SourceControls() = default;

    // The source's description, as the server shows it.
    virtual std::string Description() const = 0;
    // Empty for a source without ports.
    virtual std::error_code Ports(std::vector<SourcePort>& ports) = 0;
    // The name of the active port; empty for a source without ports.
    virtual std::error_code ActivePort(std::string& name) = 0;
    virtual std::error_code SetActivePort(const std::string& name) = 0;
    virtual std::error_code Volume(SideVolumes& volumes) = 0;
    // A mono source takes the left value; channels beyond two alternate left and right.
    virtual std::error_code SetVolume(SideVolumes volumes) = 0;
    virtual std::error_code Muted(bool& muted) = 0;
    virtual std::error_code SetMuted(bool muted) = 0;

    // The handler runs on the sound system's thread whenever anyone (a desktop mixer too)
    // changes the source; it may call the controls again. A handler that needs more should hand
    // the work to the main thread. An empty handler stops the reports.
    void WatchChanges(std::function<void(SourceChange)> handler);

protected:
    // For the backends: runs the handler, outside any lock of theirs.
    void Report(SourceChange change);

private:
    std::mutex handlerMutex_;
    std::function<void(SourceChange)> handler_;
};

} // namespace orva::platform
