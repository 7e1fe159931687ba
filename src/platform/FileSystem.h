#pragma once
#include <string>

namespace orva::platform {

// True when anything (a file, a folder, even a link whose target is gone) has this name: what
// decides whether a new file may take the name without destroying something.
bool PathExists(const std::string& path);

} // namespace orva::platform
