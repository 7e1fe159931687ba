#pragma once
#include <string>

namespace orva::config {

// Why a recorder's name cannot be its folder in the shared archive; empty when it can. The
// name becomes one folder below the archive folder, so it must be a plain name that stays
// there: no "/", "\", "..", control characters, and no longer than a folder name may be. An
// empty name stands for the host name and is fine.
std::string RecorderNameProblem(const std::string& name);

} // namespace orva::config
