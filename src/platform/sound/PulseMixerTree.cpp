/*
 * Presents one PulseAudio source as a recording mixer tree and turns mixer reads and writes into
 * the source's state and back. The constructor fixes the layout: a destination line with volume
 * and mute controls, plus a port selector and one volume line per port when the source has ports,
 * or a single source line with volume and mute when it has none. Each control id is registered
 * with a Role in roles_, and Read, Plan and Items dispatch on that role. Plan turns written values
 * into a fixed-size Change without touching the state, and the static Apply later makes that
 * Change in a PulseSourceState.
 */
#include "platform/sound/PulseMixerTree.h"

#include "platform/sound/PulseVolume.h"

#include <algorithm>

namespace orva::platform {

namespace {

// Component types of the lines, as the recording side knows them.
constexpr std::uint32_t kWaveInDestination = 7;
constexpr std::uint32_t kSourceUndefined = 0x1000;
constexpr std::uint32_t kSourceLine = 0x1002;
constexpr std::uint32_t kSourceMicrophone = 0x1003;

// Short names are kept short, as a mixer's short names are.
constexpr std::size_t kShortNameLength = 15;

// substr keeps a name shorter than kShortNameLength whole, so only longer names are cut, to their
// first 15 characters.
std::string shortName(const std::string& name)
{
    return name.substr(0, kShortNameLength);
}

// The match is case-sensitive and checks "mic" first, so a port name holding both words counts as
// a microphone.
std::uint32_t componentOfPort(const std::string& portName)
{
    if (portName.find("mic") != std::string::npos)
        return kSourceMicrophone;
    if (portName.find("line") != std::string::npos)
        return kSourceLine;
    return kSourceUndefined;
}

MixerLineInfo makeLine(std::uint32_t id, std::uint32_t component, int channels, const std::string& name)
{
    MixerLineInfo line;
    line.lineId = id;
    line.componentType = component;
    line.channels = channels;
    line.shortName = shortName(name);
    line.name = name;
    return line;
}

} // namespace

PulseMixerTree::PulseMixerTree(const PulseSourceState& state)
{
    // A source that reports no volumes still gets lines with one channel, so no line is built with
    // zero channels.
    const int channels = std::max<int>(1, static_cast<int>(state.volumes.size()));
    destination_.line = makeLine(kDestinationLine, kWaveInDestination, channels, state.description);
    addControl(destination_.line, kDestinationVolume, MixerControlKind::Volume, false, 0, Role::Volume);
    addControl(destination_.line, kDestinationMute, MixerControlKind::Mute, true, 0, Role::Mute);

    // Without ports there is nothing to select, so this path adds no selector and gives its single
    // line a mute of its own at kFirstLineControl + 1.
    if (state.ports.empty()) {
        MixerLineInfo line = makeLine(kFirstSourceLine, kSourceUndefined, channels, state.description);
        addControl(line, kFirstLineControl, MixerControlKind::Volume, false, 0, Role::Volume);
        addControl(line, kFirstLineControl + 1, MixerControlKind::Mute, true, 0, Role::Mute);
        destination_.sources.push_back(std::move(line));
        return;
    }
    // The selector's item count is the number of ports, and items_ is filled below in the same
    // order as the ports, so item i is port i.
    addControl(destination_.line, kPortSelector, MixerControlKind::SingleSelect, true,
               static_cast<int>(state.ports.size()), Role::PortSelector);
    for (std::size_t i = 0; i < state.ports.size(); ++i) {
        const auto& port = state.ports[i];
        const auto lineId = kFirstSourceLine + static_cast<std::uint32_t>(i);
        MixerLineInfo line = makeLine(lineId, componentOfPort(port.name), channels, port.description);
        // Port lines use only the even ids 0x10 + 2i; with ports present the odd ids stay unused
        // because these lines carry no mute.
        addControl(line, kFirstLineControl + 2 * static_cast<std::uint32_t>(i), MixerControlKind::Volume, false, 0,
                   Role::Volume);
        destination_.sources.push_back(std::move(line));
        // Each selector item names the line of its port, so choosing item i selects line
        // kFirstSourceLine + i.
        items_.push_back({lineId, port.description});
    }
}

void PulseMixerTree::addControl(MixerLineInfo& line, std::uint32_t id, MixerControlKind kind, bool uniform, int items,
                                Role role)
{
    MixerControlInfo control;
    control.id = id;
    control.kind = kind;
    control.uniform = uniform;
    control.items = items;
    line.controls.push_back(control);
    // Every control is also recorded in roles_, which is the only table RoleOf, ControlsWith, Read
    // and Plan consult.
    roles_.emplace_back(id, role);
}

PulseMixerTree::Role PulseMixerTree::RoleOf(std::uint32_t controlId) const
{
    // Linear scan in construction order; if an id were registered twice, the first role would win.
    // Unknown ids give Role::None.
    for (const auto& [id, role] : roles_)
        if (id == controlId)
            return role;
    return Role::None;
}

std::vector<std::uint32_t> PulseMixerTree::ControlsWith(Role role) const
{
    std::vector<std::uint32_t> ids;
    for (const auto& [id, r] : roles_)
        if (r == role)
            ids.push_back(id);
    return ids;
}

bool PulseMixerTree::Read(std::uint32_t controlId, const PulseSourceState& state,
                          std::vector<std::int32_t>& values) const
{
    values.clear();
    switch (RoleOf(controlId)) {
    case Role::Volume:
        // Every Volume control, on the destination or on any port line, reads the same source
        // volumes, one value per channel. An empty volume list reads as failure.
        for (pa_volume_t v : state.volumes)
            values.push_back(MixerValueFromVolume(v));
        return !values.empty();
    case Role::Mute: values.push_back(state.mute ? 1 : 0); return true;
    case Role::PortSelector:
        for (std::size_t i = 0; i < state.ports.size(); ++i)
            values.push_back(static_cast<int>(i) == state.activePort ? 1 : 0);
        return true;
    case Role::None: break;
    }
    return false;
}

bool PulseMixerTree::Plan(std::uint32_t controlId, const std::vector<std::int32_t>& values,
                          const PulseSourceState& state, Change& out) const
{
    // The Change is reset first, so on every false return the caller is left with nothing planned.
    out = Change{};
    if (values.empty())
        return false;
    switch (RoleOf(controlId)) {
    case Role::Volume: {
        // Change::volumes holds at most PA_CHANNELS_MAX entries, so a state with more channels
        // cannot be planned.
        if (state.volumes.empty() || state.volumes.size() > PA_CHANNELS_MAX)
            return false;
        for (std::int32_t v : values)
            if (v < 0)
                return false;
        // Channels beyond the values given keep their volume, and so does a channel written
        // back as it reads: the mixer's scale is coarser than the server's in places, and a
        // volume that nobody asked to change must come back exactly as it was.
        for (std::size_t i = 0; i < state.volumes.size(); ++i) {
            // Values past the channel count are ignored. With 2 channels and values {v}, channel 0
            // takes v unless v equals its current reading, and channel 1 keeps its server volume.
            const bool unchanged = i >= values.size() || values[i] == MixerValueFromVolume(state.volumes[i]);
            out.volumes[i] = unchanged ? state.volumes[i] : VolumeFromMixerValue(values[i]);
        }
        out.channels = static_cast<std::uint8_t>(state.volumes.size());
        out.setVolumes = true;
        return true;
    }
    case Role::Mute:
        out.setMute = true;
        // Any nonzero value mutes. For example, {0, 1} mutes and {0, 0} unmutes.
        out.mute = std::any_of(values.begin(), values.end(), [](std::int32_t v) { return v != 0; });
        return true;
    case Role::PortSelector: {
        // One value per port, or one per channel of every port; a port counts as chosen when
        // any of its values is set.
        const std::size_t ports = state.ports.size();
        if (ports == 0 || values.size() % ports != 0)
            return false;
        // With 3 ports and 6 values, perPort is 2, so {0,0,1,1,0,0} chooses port 1. With 3 ports
        // and 4 values, 4 % 3 != 0 and the write is refused.
        const std::size_t perPort = values.size() / ports;
        int chosen = -1;
        for (std::size_t p = 0; p < ports; ++p) {
            const auto first = values.begin() + static_cast<std::ptrdiff_t>(p * perPort);
            if (std::any_of(first, first + static_cast<std::ptrdiff_t>(perPort),
                            [](std::int32_t v) { return v != 0; })) {
                if (chosen >= 0)
                    return false; // a single-choice selector cannot record from two ports
                chosen = static_cast<int>(p);
            }
        }
        if (chosen < 0)
            return false; // a source always records from one of its ports
        out.port = chosen;
        return true;
    }
    case Role::None: break;
    }
    return false;
}

void PulseMixerTree::Apply(const Change& change, PulseSourceState& state)
{
    // The volumes are only applied if the channel count still matches the state, so a state whose
    // channels changed after Plan keeps its volumes.
    if (change.setVolumes && change.channels == state.volumes.size())
        for (std::size_t i = 0; i < state.volumes.size(); ++i)
            state.volumes[i] = change.volumes[i];
    if (change.setMute)
        state.mute = change.mute;
    // port stays -1 unless a selector write was planned, and a port index beyond the current port
    // list is ignored.
    if (change.port >= 0 && change.port < static_cast<int>(state.ports.size()))
        state.activePort = change.port;
}

bool PulseMixerTree::Items(std::uint32_t controlId, std::vector<MixerSelectorItem>& items) const
{
    if (RoleOf(controlId) != Role::PortSelector)
        return false;
    // items_ is empty for a source without ports, but such a tree has no selector, so the copy is
    // only reached when ports exist.
    items = items_;
    return true;
}

} // namespace orva::platform
