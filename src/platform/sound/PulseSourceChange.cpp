/*
 * Plans writes to a PulseAudio source's volume, mute and port as one fixed-size record, checked
 * against a known PulseSourceState. The Plan methods fill the record from a request, Merge lays a
 * newer record over an older one, and ApplyTo makes a state show the planned result before the
 * server has made it.
 */
#include "platform/sound/PulseSourceChange.h"

#include "platform/sound/PulseVolume.h"

namespace orva::platform {

bool PulseSourceChange::PlanVolumes(const PulseSourceState& state, SideVolumes sides)
{
    // PA_CHANNELS_MAX bounds the fixed volumes array, so a state with more channels is refused
    // before anything is written to it.
    if (state.volumes.empty() || state.volumes.size() > PA_CHANNELS_MAX || sides.left < 0 || sides.right < 0)
        return false;
    for (std::size_t i = 0; i < state.volumes.size(); ++i) {
        const std::int32_t value = i % 2 == 0 ? sides.left : sides.right;
        // The comparison is made on the level scale, so a request for what a channel already reads
        // keeps its raw volume instead of converting the level back.
        const bool unchanged = value == LevelFromVolume(state.volumes[i]);
        volumes[i] = unchanged ? state.volumes[i] : VolumeFromLevel(value);
    }
    channels = static_cast<std::uint8_t>(state.volumes.size());
    setVolumes = true;
    return true;
}

void PulseSourceChange::PlanMute(bool muted)
{
    setMute = true;
    mute = muted;
}

bool PulseSourceChange::PlanPort(const PulseSourceState& state, const std::string& name)
{
    for (std::size_t i = 0; i < state.ports.size(); ++i)
        if (state.ports[i].name == name) {
            port = static_cast<int>(i);
            return true;
        }
    return false;
}

void PulseSourceChange::Merge(const PulseSourceChange& later)
{
    if (later.setVolumes) {
        setVolumes = true;
        channels = later.channels;
        volumes = later.volumes;
    }
    if (later.setMute) {
        setMute = true;
        mute = later.mute;
    }
    if (later.port >= 0)
        port = later.port;
}

void PulseSourceChange::ApplyTo(PulseSourceState& state) const
{
    // A plan made for a different channel count is not applied, because copying it would not line
    // up with the state's channels.
    if (setVolumes && channels == state.volumes.size())
        for (std::size_t i = 0; i < state.volumes.size(); ++i)
            state.volumes[i] = volumes[i];
    if (setMute)
        state.mute = mute;
    // An index beyond the state's ports leaves activePort as it was.
    if (port >= 0 && port < static_cast<int>(state.ports.size()))
        state.activePort = port;
}

} // namespace orva::platform
