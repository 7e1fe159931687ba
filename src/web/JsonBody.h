#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace orva::web {

// The string value of a top-level member of a request body that is a JSON object
// ({"token": "..."}); nothing when the body is no JSON object (platform::ReadJson) or the member
// is missing or no string.
std::optional<std::string> JsonStringMember(std::string_view body, std::string_view name);

} // namespace orva::web
