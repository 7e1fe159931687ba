/*
 * Writes JSON string literals and reads one string member from a parsed body. JsonString walks the
 * text one UTF-8 sequence at a time. It escapes quotes, backslashes and control bytes, and
 * replaces each byte that starts no valid sequence.
 */
#include "web/JsonText.h"

#include "web/JsonValue.h"

#include <cctype>
#include <cstdio>

namespace orva::web {

namespace {

// Length of the valid UTF-8 sequence at text[i], 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
    // 11110xxx gives 4; any other lead, such as a continuation byte, gives 0.
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
            return 0;
    return n;
}

} // namespace

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = Utf8Length(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Only the one bad byte is skipped, so a valid sequence right after it is kept.
            ++i;
            continue;
        }
        const char c = text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out + "\"";
}

std::optional<std::string> JsonStringMember(std::string_view body, std::string_view name)
{
    const std::optional<JsonValue> value = ParseJson(body);
    const JsonValue* member = value ? value->Member(std::string(name)) : nullptr;
    if (!member || member->kind != JsonValue::Kind::String)
        return std::nullopt;
    return member->text;
}

} // namespace orva::web
