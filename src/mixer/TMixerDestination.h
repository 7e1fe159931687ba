#pragma once
#include "mixer/TMixerConnections.h"
#include "mixer/TMixerControls.h"

namespace orva::mixer {

// One destination line of a mixer (the recording input is component type 7) with its own
// controls (the recording source selector lives here) and its source lines.
class TMixerDestination {
public:
    TMixerDestination(const platform::MixerDestinationInfo& info, platform::MixerDevice& device);

    const platform::MixerLineInfo& LineInfo() const { return line_; }
    const TMixerControls& Controls() const { return controls_; }
    const TMixerConnections& Connections() const { return connections_; }

private:
    platform::MixerLineInfo line_;
    TMixerControls controls_;
    TMixerConnections connections_;
};

} // namespace orva::mixer
