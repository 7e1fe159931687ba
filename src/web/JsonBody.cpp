/*
 * Reads a request body through platform::ReadJson and returns one top-level member, copied out,
 * only when that member is a JSON string.
 */
#include "web/JsonBody.h"

#include "platform/Json.h"

#include <nlohmann/json.hpp>

namespace orva::web {

std::optional<std::string> JsonStringMember(std::string_view body, std::string_view name)
{
    const std::optional<platform::Json> json = platform::ReadJson(body);
    const platform::Json* member = json ? platform::JsonMember(*json, name) : nullptr;
    if (!member || !member->is_string())
        return std::nullopt;
    return member->get<std::string>();
}

} // namespace orva::web
