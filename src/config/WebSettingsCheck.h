#pragma once
#include "config/Config.h"

#include <string>

namespace orva::config {

// Whether an address can only be reached from this machine (127.0.0.0/8, ::1, localhost).
bool IsLoopbackAddress(const std::string& address);

// Why the web console cannot listen as these settings say; empty when it can (or is off).
// A console reachable from other machines sends the token and the password over the network,
// so it needs TLS unless the user has said otherwise.
std::string WebSettingsProblem(const WebSettings& web);

} // namespace orva::config
