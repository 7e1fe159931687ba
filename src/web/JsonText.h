#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace orva::web {

// A JSON string literal, quotes included; bytes that are no valid UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

// The string value of a top-level member of a JSON object ({"token": "..."}); nothing when
// the body is no object or the member is missing or no string.
std::optional<std::string> JsonStringMember(std::string_view body, std::string_view name);

} // namespace orva::web
