#pragma once
#include "platform/sound/PulseContext.h"
#include "platform/sound/PulseSourceState.h"
#include "platform/sound/SoundError.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orva::platform {

// Synchronous questions to the sound server. Each locks the loop itself and must not be asked
// from the loop thread.

struct PulseDeviceEntry {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    bool monitor = false; // a source that records what a sink plays
};

struct PulseDefaults {
    std::string source;
    std::string sink;
};

std::error_code QueryDefaults(PulseContext& context, PulseDefaults& out);

// The sources in the order the capture side numbers them: real sources before the monitors
// of sinks, each group in the server's order.
std::error_code QueryCaptureSources(PulseContext& context, std::vector<PulseDeviceEntry>& out);

// The sinks in the server's order.
std::error_code QuerySinks(PulseContext& context, std::vector<PulseDeviceEntry>& out);

// One source by name; SoundError::DeviceGone when there is none of that name.
std::error_code QuerySourceState(PulseContext& context, const std::string& name, PulseSourceState& out);

} // namespace orva::platform
