/*
 * Parses a whole JSON text into a JsonValue tree by recursive descent. Reader keeps one position
 * into the text. Value skips whitespace, looks at the next character and hands the work to the
 * reader for an object, array, string, literal or number; those call Value again for nested items
 * with the depth raised by one. Any failure returns false up the chain, and ParseJson also
 * requires that only whitespace is left after the value.
 */
#include "web/JsonValue.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace orva::web {

namespace {

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    bool Value(JsonValue& v, int depth)
    {
        space();
        // Depth counts the arrays and objects around this value, so a value inside 33 of them is
        // refused before it recurses further.
        if (at_ >= s_.size() || depth > 32)
            return false;
        const char c = s_[at_];
        if (c == '{')
            return object(v, depth);
        if (c == '[')
            return array(v, depth);
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            return string(v.text);
        }
        if (word("true") || word("false")) {
            v.kind = JsonValue::Kind::Bool;
            // word matches only when the text starts with that literal, so the first character
            // tells true from false.
            v.boolean = c == 't';
            return true;
        }
        // kind stays Null, as the value was made.
        if (word("null"))
            return true;
        return number(v);
    }

    bool AtEnd()
    {
        space();
        return at_ == s_.size();
    }

private:
    void space()
    {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    bool take(char c)
    {
        space();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool word(std::string_view w)
    {
        if (s_.substr(at_, w.size()) != w)
            return false;
        at_ += w.size();
        return true;
    }
    bool number(JsonValue& v)
    {
        const std::size_t from = at_;
        while (at_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[at_])) || s_[at_] == '-' ||
                                   s_[at_] == '+' || s_[at_] == '.' || s_[at_] == 'e' || s_[at_] == 'E'))
            ++at_;
        if (at_ == from)
            return false;
        const std::string digits(s_.substr(from, at_ - from));
        char* end = nullptr;
        v.number = std::strtod(digits.c_str(), &end);
        v.kind = JsonValue::Kind::Number;
        // The loose character scan is narrowed here: strtod must use every gathered character and
        // give a finite number, so "1-2" and "1e999" are refused.
        return end == digits.c_str() + digits.size() && std::isfinite(v.number);
    }
    bool hex4(unsigned& cp)
    {
        cp = 0;
        // Reads exactly four hex digits and leaves at_ after them; "00e9" gives 0xE9.
        for (int k = 0; k < 4; ++k, ++at_) {
            if (at_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[at_])))
                return false;
            const char h = s_[at_];
            cp = cp * 16 + static_cast<unsigned>(
                               std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(h) - 'a' + 10);
        }
        return true;
    }
    static void utf8(std::string& out, unsigned cp)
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
    bool escape(std::string& out)
    {
        if (at_ >= s_.size())
            return false;
        const char e = s_[at_++];
        switch (e) {
        case '"':
        case '\\':
        case '/': out += e; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': {
            unsigned cp = 0;
            if (!hex4(cp))
                return false;
            utf8(out, cp);
            return true;
        }
        default: return false;
        }
    }
    bool string(std::string& out)
    {
        ++at_; // the opening quote
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '"')
                return true;
            // Raw control characters must come escaped inside a string.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\')
                out += c;
            else if (!escape(out))
                return false;
        }
        // The text ended before the closing quote.
        return false;
    }
    bool array(JsonValue& v, int depth)
    {
        ++at_;
        v.kind = JsonValue::Kind::Array;
        if (take(']'))
            return true;
        do {
            v.items.emplace_back();
            // The item is appended first and then parsed in place; a trailing comma fails here,
            // because ']' starts no value.
            if (!Value(v.items.back(), depth + 1))
                return false;
        } while (take(','));
        return take(']');
    }
    bool object(JsonValue& v, int depth)
    {
        ++at_;
        v.kind = JsonValue::Kind::Object;
        if (take('}'))
            return true;
        do {
            space();
            std::string key;
            if (at_ >= s_.size() || s_[at_] != '"' || !string(key) || !take(':'))
                return false;
            JsonValue member;
            if (!Value(member, depth + 1))
                return false;
            // A repeated key keeps its last value.
            v.members[key] = std::move(member);
        } while (take(','));
        return take('}');
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

} // namespace

const JsonValue* JsonValue::Member(const std::string& name) const
{
    if (kind != Kind::Object)
        return nullptr;
    const auto it = members.find(name);
    return it == members.end() ? nullptr : &it->second;
}

std::optional<JsonValue> ParseJson(std::string_view text)
{
    Reader reader(text);
    JsonValue v;
    // AtEnd after the value refuses trailing text, such as a second value.
    if (!reader.Value(v, 0) || !reader.AtEnd())
        return std::nullopt;
    return v;
}

} // namespace orva::web
