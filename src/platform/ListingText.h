#pragma once
#include <string>
#include <string_view>

namespace orva::platform {

// What the command-line listings print in a table (their JSON: platform/Json.h).

// A tab or line break inside a field would break the columns: shown as a space.
std::string ListingCell(std::string_view text);

} // namespace orva::platform
