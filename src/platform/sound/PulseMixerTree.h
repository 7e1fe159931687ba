#pragma once
#include "platform/sound/PulseSourceState.h"
#include "platform/sound/SoundServices.h"

#include <pulse/volume.h>

#include <array>
#include <cstdint>
#include <vector>

namespace orva::platform {

// How one PulseAudio source looks as a recording mixer:
//  - the destination (component type 7) is the source itself, with its volume, its mute and,
//    when it has ports, a single-choice selector with one item per port;
//  - with ports, each port is a source line carrying the source's volume; the line has no mute
//    of its own, so it is switched on by selecting it;
//  - without ports, one source line stands for the source itself, with volume and mute.
// Volumes are per channel, on the mixer's scale of PulseVolume.h (amplitude, 65535 the full
// level, higher above it). The tree's layout (which
// ids mean what) is fixed when it is built; values always come from the source's state as it
// is at the moment.
class PulseMixerTree {
public:
    enum class Role { None, Volume, Mute, PortSelector };

    static constexpr std::uint32_t kDestinationLine = 0x100;
    static constexpr std::uint32_t kFirstSourceLine = 0x200;
    static constexpr std::uint32_t kDestinationVolume = 1;
    static constexpr std::uint32_t kDestinationMute = 2;
    static constexpr std::uint32_t kPortSelector = 3;
    static constexpr std::uint32_t kFirstLineControl = 0x10; // line i: 0x10 + 2i volume, + 1 mute

    explicit PulseMixerTree(const PulseSourceState& state);

    const MixerDestinationInfo& Destination() const { return destination_; }
    Role RoleOf(std::uint32_t controlId) const;
    // Every control of that role, for telling listeners what a change of the source touched.
    std::vector<std::uint32_t> ControlsWith(Role role) const;

    // The control's values in the given state: one per channel for a volume, one for a mute,
    // one per port for the selector (1 for the active port). False for an unknown control.
    bool Read(std::uint32_t controlId, const PulseSourceState& state, std::vector<std::int32_t>& values) const;

    // What a write of values to a control asks of the source. Fixed size, so that planning and
    // applying a change to a known state allocate nothing (gain control does it while
    // capturing).
    struct Change {
        bool setVolumes = false;
        std::uint8_t channels = 0; // of volumes
        std::array<pa_volume_t, PA_CHANNELS_MAX> volumes{};
        bool setMute = false;
        bool mute = false;
        int port = -1; // the port to select, -1 for none
    };
    // False, with nothing planned, for an unknown control or values it cannot take: no values,
    // a negative volume, a selector write that does not choose exactly one port.
    bool Plan(std::uint32_t controlId, const std::vector<std::int32_t>& values, const PulseSourceState& state,
              Change& out) const;
    // Makes state what it will be once the change is made; allocates nothing.
    static void Apply(const Change& change, PulseSourceState& state);

    bool Items(std::uint32_t controlId, std::vector<MixerSelectorItem>& items) const;

private:
    void addControl(MixerLineInfo& line, std::uint32_t id, MixerControlKind kind, bool uniform, int items, Role role);

    MixerDestinationInfo destination_;
    std::vector<std::pair<std::uint32_t, Role>> roles_;
    std::vector<MixerSelectorItem> items_;
};

} // namespace orva::platform
