#pragma once
#include "config/Config.h"

#include <array>
#include <string>

namespace orva::platform {
class SoundServices;
}

namespace orva::engine {

// Lists the capture devices: slot 0 is the system's primary capture driver (id ""), then at
// most 20 devices. When more are there, the saved ones (saved[k] for k < 21, the devices the
// settings keep a place for) come first, then inputs before the monitors of outputs, each in
// the system's order; every device left out is logged by name. The chosen ones are listed
// inputs first, then monitors. A failing enumeration is logged and raised as
// platform::SoundFailure.
config::DeviceList EnumerateDevices(platform::SoundServices& sound,
                                    const std::array<std::string, config::kMaxChannels>& saved = {});

} // namespace orva::engine
