// A JSON request body as the web console reads it (the login, the stop button's password, the
// schedule). Whatever the bytes, the reader gives nothing or a value; the writer writes that
// value so that it reads back the same.
#include "platform/Json.h"
#include "web/JsonBody.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string_view>

using namespace orva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)web::JsonStringMember(text, "password");
    const auto value = platform::ReadJson(text);
    if (!value)
        return 0;
    const auto again = platform::ReadJson(platform::JsonText(*value));
    if (!again || *again != *value)
        throw std::logic_error("a body written out reads back as something else");
    if (value->is_object())
        (void)platform::JsonListingLine(*value);
    return 0;
}
