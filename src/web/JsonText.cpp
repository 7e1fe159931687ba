#include "web/JsonText.h"

#include <cctype>
#include <cstdio>

namespace orva::web {

namespace {

// Length of the valid UTF-8 sequence at text[i], 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
            return 0;
    return n;
}

void SkipSpace(std::string_view s, std::size_t& i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
        ++i;
}

unsigned HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    return 16;
}

void AppendUtf8(std::string& out, unsigned cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads the string literal at s[i] (its opening quote); false when it is none.
bool ReadString(std::string_view s, std::size_t& i, std::string& out)
{
    if (i >= s.size() || s[i] != '"')
        return false;
    for (++i; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            ++i;
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= s.size())
            return false;
        switch (s[i]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            if (i + 4 >= s.size())
                return false;
            unsigned cp = 0;
            for (int k = 1; k <= 4; ++k) {
                const unsigned h = HexValue(s[i + static_cast<std::size_t>(k)]);
                if (h > 15)
                    return false;
                cp = cp * 16 + h;
            }
            i += 4;
            AppendUtf8(out, cp);
            break;
        }
        default: return false;
        }
    }
    return false;
}

// Skips one value of any kind; false when there is none well formed.
bool SkipValue(std::string_view s, std::size_t& i, int depth = 0)
{
    SkipSpace(s, i);
    if (i >= s.size() || depth > 32)
        return false;
    if (s[i] == '"') {
        std::string ignored;
        return ReadString(s, i, ignored);
    }
    if (s[i] == '{' || s[i] == '[') {
        const char close = s[i] == '{' ? '}' : ']';
        ++i;
        SkipSpace(s, i);
        if (i < s.size() && s[i] == close) {
            ++i;
            return true;
        }
        for (;;) {
            if (close == '}') {
                std::string key;
                SkipSpace(s, i);
                if (!ReadString(s, i, key))
                    return false;
                SkipSpace(s, i);
                if (i >= s.size() || s[i++] != ':')
                    return false;
            }
            if (!SkipValue(s, i, depth + 1))
                return false;
            SkipSpace(s, i);
            if (i < s.size() && s[i] == ',') {
                ++i;
                continue;
            }
            if (i < s.size() && s[i] == close) {
                ++i;
                return true;
            }
            return false;
        }
    }
    const std::size_t from = i;
    while (i < s.size() &&
           (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '+' || s[i] == '.'))
        ++i;
    return i > from;
}

} // namespace

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = Utf8Length(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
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
    std::size_t i = 0;
    SkipSpace(body, i);
    if (i >= body.size() || body[i] != '{')
        return std::nullopt;
    ++i;
    for (;;) {
        SkipSpace(body, i);
        std::string key;
        if (!ReadString(body, i, key))
            return std::nullopt;
        SkipSpace(body, i);
        if (i >= body.size() || body[i++] != ':')
            return std::nullopt;
        SkipSpace(body, i);
        if (key == name) {
            std::string value;
            if (ReadString(body, i, value))
                return value;
            return std::nullopt;
        }
        if (!SkipValue(body, i))
            return std::nullopt;
        SkipSpace(body, i);
        if (i >= body.size() || body[i++] != ',')
            return std::nullopt;
    }
}

} // namespace orva::web
