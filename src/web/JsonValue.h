#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::web {

// A JSON value as a request body gives it, read whole: small bodies only (the server caps
// them), nesting at most 32 deep.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // The member of an object; nullptr when there is none (or this is no object).
    const JsonValue* Member(const std::string& name) const;
};

// Nothing when the text is no JSON, or has more than one value.
std::optional<JsonValue> ParseJson(std::string_view text);

} // namespace orva::web
