#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace orva::platform {

// What the source controls need to know of one PulseAudio source at one moment.
struct PulseSourceState {
    struct Port {
        std::string name;        // the server's name, used to select it
        std::string description; // shown to the user
    };

    std::uint32_t index = 0;
    std::string name;
    std::string description;
    std::vector<std::uint32_t> volumes; // raw PulseAudio volumes, one per channel
    bool mute = false;
    std::vector<Port> ports;
    int activePort = -1; // index into ports, -1 without ports

    bool operator==(const PulseSourceState&) const = default;
};

inline bool operator==(const PulseSourceState::Port& a, const PulseSourceState::Port& b)
{
    return a.name == b.name && a.description == b.description;
}

} // namespace orva::platform
