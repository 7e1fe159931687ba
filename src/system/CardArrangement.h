#pragma once
#include "config/Config.h"

#include <array>
#include <string>
#include <vector>

namespace orva::system {

// Which enumerated device each device index (Card in the settings) stands for at startup.
// An index whose device was saved by id keeps that device wherever the server lists it now,
// and keeps its place while the device is missing: its channels must not record another
// device's sound. Devices not claimed so far fill the indices saved without an id (files
// from before ids were kept), then follow on, in the order the server lists them.
//
// Entry k of the result is the slot in the listed devices (1 or more; slot 0 is the primary driver) of
// device index k, or 0 when index k waits for the device saved[k], which is not there now.
std::vector<int> ArrangeCards(const config::DeviceList& found,
                              const std::array<std::string, config::kMaxChannels>& saved);

} // namespace orva::system
