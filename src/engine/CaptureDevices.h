#pragma once
#include "config/Config.h"

namespace orva::platform {
class SoundServices;
}

namespace orva::engine {

// Lists the capture devices: slot 0 is the
// system's primary capture driver (id ""), then the devices in the system's order, at most
// 21 in all; the rest are left out. A failing enumeration is logged and raised as platform::SoundFailure.
config::Tcard EnumerateDevices(platform::SoundServices& sound);

} // namespace orva::engine
