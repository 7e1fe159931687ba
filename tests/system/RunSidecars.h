#pragma once
// What a run of the real program left in its data folder, read back for the checks.
#include "engine/Sidecar.h"

#include <string>
#include <vector>

namespace orva::test {

// Every sidecar in the data folder (of one channel when a name is given), oldest start first.
// The settings' data folder is pointed at it, because sidecars are read under its lock.
std::vector<engine::SidecarRecord> SidecarsIn(const std::string& dataFolder, const std::string& channel = "");

} // namespace orva::test
