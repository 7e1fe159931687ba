#pragma once
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace orva::platform {

// Every JSON the program reads or writes goes through nlohmann::json and the three functions
// below. Members keep the order they were added in: the console's page, scripts and tests read
// the answers in that order.
using Json = nlohmann::ordered_json;

// The one writer: compact, UTF-8 as it is. Bytes that are no UTF-8 (a file name is bytes) become
// U+FFFD instead of making the writer throw; control characters are escaped (\n, \t, \u0001),
// so a text never breaks a line.
std::string JsonText(const Json& value);

// An object on one line the way the command-line listings print it: {"a": 1, "b": "x"}. The
// values are written by JsonText.
std::string JsonListingLine(const Json& object);

// The member of an object; nullptr when there is none (or the value is no object).
const Json* JsonMember(const Json& object, std::string_view name);

// The one reader: nothing when the text is not exactly one JSON value, has a string that is no
// UTF-8, a number out of range, or arrays and objects nested more than kMaxJsonDepth deep (what
// the program reads is small and flat; the writer and comparisons recurse). Never throws.
constexpr int kMaxJsonDepth = 32;
std::optional<Json> ReadJson(std::string_view text);

} // namespace orva::platform
