#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace orva::platform {

// True when anything (a file, a folder, even a link whose target is gone) has this name: what
// decides whether a new file may take the name without destroying something.
bool PathExists(const std::string& path);

// Bytes an unprivileged writer can still put on the file system that holds path; nothing
// when that cannot be found out (the path is gone).
std::optional<std::uint64_t> FreeBytes(const std::string& path);

} // namespace orva::platform
