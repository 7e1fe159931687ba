#pragma once
#include "config/Config.h"

namespace orva::engine {

// Lists the capture devices: slot 0 is the
// system's primary capture driver (id ""), then the devices in the system's order, at most
// 21 in all; the rest are left out. The enumeration's own result goes through DSCheck.
config::Tcard EnumerateDevices();

} // namespace orva::engine
