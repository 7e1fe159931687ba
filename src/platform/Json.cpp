#include "platform/Json.h"

#include <nlohmann/json.hpp>

namespace orva::platform {

std::string JsonText(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string JsonListingLine(const Json& object)
{
    std::string line = "{";
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it != object.begin())
            line += ", ";
        line += JsonText(it.key()) + ": " + JsonText(it.value());
    }
    return line + "}";
}

const Json* JsonMember(const Json& object, std::string_view name)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::optional<Json> ReadJson(std::string_view text)
{
    bool tooDeep = false;
    // Called with the depth a value starts at: an array or object starting at kMaxJsonDepth
    // would be the next level down.
    const auto watchDepth = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::array_start || event == Json::parse_event_t::object_start) &&
            depth >= kMaxJsonDepth)
            tooDeep = true;
        return !tooDeep;
    };
    // The library's reader stops at a NUL byte as at the end; JSON holds none, so what follows
    // one would pass unread.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), watchDepth, false);
    if (tooDeep || value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace orva::platform
