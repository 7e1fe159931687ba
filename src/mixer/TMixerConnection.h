#pragma once
#include "mixer/TMixerControls.h"

namespace orva::mixer {

// One source line of a destination (microphone, line in, a port of the input device): its
// line information (name, identifier, channel count) and its own controls.
class TMixerConnection {
public:
    TMixerConnection(const platform::MixerLineInfo& line, platform::MixerDevice& device);

    const platform::MixerLineInfo& LineInfo() const { return line_; }
    const TMixerControls& Controls() const { return controls_; }

private:
    platform::MixerLineInfo line_;
    TMixerControls controls_;
};

} // namespace orva::mixer
