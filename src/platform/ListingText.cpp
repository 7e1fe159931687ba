#include "platform/ListingText.h"

#include "platform/Text.h"

#include <cstdio>

namespace orva::platform {

void WriteJsonString(std::ostream& out, std::string_view text)
{
    const std::string s = AsUtf8(text);
    out << '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out << "\\\""; break;
        case '\\': out << "\\\\"; break;
        case '\n': out << "\\n"; break;
        case '\r': out << "\\r"; break;
        case '\t': out << "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out << buf;
            } else {
                out << ch;
            }
        }
    }
    out << '"';
}

std::string ListingCell(std::string_view text)
{
    std::string r(text);
    for (char& c : r)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return r;
}

} // namespace orva::platform
