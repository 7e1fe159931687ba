#pragma once
#include "platform/sound/PulseSourceState.h"
#include "platform/sound/SourceControls.h"

#include <pulse/volume.h>

#include <array>
#include <cstdint>
#include <string>

namespace orva::platform {

// What writes to a PulseAudio source's controls ask of it, planned against what is known of the
// source. Fixed size, so that planning a change and applying it to a known state allocate
// nothing (gain control does both while capturing).
struct PulseSourceChange {
    bool setVolumes = false;
    std::uint8_t channels = 0; // of volumes
    std::array<pa_volume_t, PA_CHANNELS_MAX> volumes{};
    bool setMute = false;
    bool mute = false;
    int port = -1; // index into the source's ports, -1 for none

    // False, with nothing planned, for a negative volume or a source without channels. Even
    // channels take the left value, odd ones the right; a channel written back as it reads
    // keeps its exact volume, as the recording scale is coarser than the server's in places.
    bool PlanVolumes(const PulseSourceState& state, SideVolumes sides);
    void PlanMute(bool muted);
    // False, with nothing planned, for a port the source does not have.
    bool PlanPort(const PulseSourceState& state, const std::string& name);

    bool Any() const { return setVolumes || setMute || port >= 0; }
    // Later writes win; what has not been written yet is written once, with its latest value.
    void Merge(const PulseSourceChange& later);
    // Makes state what it will be once the change is made.
    void ApplyTo(PulseSourceState& state) const;
};

} // namespace orva::platform
