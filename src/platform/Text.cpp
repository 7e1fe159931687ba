/*
 * Helpers for ASCII-only case-insensitive comparison, trimming and UTF-8 checking: IsValidUtf8
 * walks the text with DecodeUtf8 one character at a time, and AsUtf8 keeps valid UTF-8 unchanged
 * or else rewrites every byte as Latin-1.
 */
#include "platform/Text.h"

namespace orva::platform {

char LowerAscii(char c)
{
    // Only A to Z change; bytes of 0x80 and above stay as they are.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameTextNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && SameTextNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view text, std::string_view blanks)
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

Utf8Char DecodeUtf8(std::string_view text, std::size_t at)
{
    // Read as unsigned so that bytes of 0x80 and above are not negative.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {1, lead};
    int length = 0;
    char32_t cp = 0;
    char32_t lowest = 0;
    // Leads 0xC0 and 0xC1 could only start overlong forms and leads above 0xF4 only code points
    // beyond U+10FFFF, so both fall to the else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        lowest = 0x10000;
    } else {
        return {};
    }
    // Needs at < size; with size 5, at 3 and a three-byte lead, only 2 bytes remain and the
    // character is cut short.
    if (text.size() - at < static_cast<std::size_t>(length))
        return {};
    for (int i = 1; i < length; ++i) {
        const unsigned char c = byte(at + static_cast<std::size_t>(i));
        if ((c & 0xC0) != 0x80)
            return {};
        // E2 82 AC builds 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    // lowest rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {};
    return {length, cp};
}

bool IsValidUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = DecodeUtf8(text, at);
        if (c.length == 0)
            return false;
        at += static_cast<std::size_t>(c.length);
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            // Byte 0xE9 becomes 0xC3 0xA9: its top two bits go into the lead, its low six into the
            // continuation.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string AsUtf8(std::string_view text)
{
    return IsValidUtf8(text) ? std::string(text) : Latin1ToUtf8(text);
}

} // namespace orva::platform
