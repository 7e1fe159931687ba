/*
 * Looks up elements and attributes without regard to letter case, and parses whole numbers and
 * booleans as the program's XML files write them. Lookups scan in document order and return the
 * first match. The parsers report bad text as -1 or false rather than throwing.
 */
#include "config/XmlNames.h"

#include "platform/Text.h"

#include <charconv>

namespace orva::config {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Decimal number with optional sign, fraction and exponent. Sets zero when every digit of
// the mantissa is 0; the exponent cannot make a non-zero mantissa zero.
bool scanNumber(std::string_view s, bool& zero)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    zero = true;
    // One lambda counts both integer and fraction digits, so ".5" has one mantissa digit and
    // passes, while "." or "-" alone has none and fails.
    const auto mantissaDigits = [&] {
        for (; i < s.size() && isDigit(s[i]); ++i, ++digits)
            zero = zero && s[i] == '0';
    };
    mantissaDigits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissaDigits();
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        const size_t start = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        if (i == start)
            return false;
    }
    // Any text left over, as in "1x" or "1e5 kg", makes the whole value not a number.
    return i == s.size();
}

} // namespace

bool SameName(std::string_view a, std::string_view b)
{
    return platform::SameTextNoCase(a, b);
}

pugi::xml_node FindChild(pugi::xml_node parent, std::string_view name)
{
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && SameName(child.name(), name))
            return child;
    return {};
}

pugi::xml_attribute FindAttribute(pugi::xml_node element, std::string_view name)
{
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
        if (SameName(a.name(), name))
            return a;
    return {};
}

std::vector<pugi::xml_node> ChildElements(pugi::xml_node parent)
{
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            out.push_back(child);
    return out;
}

namespace {
template <typename Int>
Int XmlInt(std::string_view text)
{
    text = platform::Trim(text);
    // from_chars refuses a leading '+', so it is stripped here. Without the next check, "+-5"
    // would then parse as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return -1;
    }
    Int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text, a value outside Int's range (from_chars reports result_out_of_range) or trailing
    // characters all give -1.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return -1;
    return value;
}
} // namespace

std::int32_t XmlInt32(std::string_view text)
{
    return XmlInt<std::int32_t>(text);
}

std::int64_t XmlInt64(std::string_view text)
{
    return XmlInt<std::int64_t>(text);
}

bool XmlBool(std::string_view text)
{
    text = platform::Trim(text);
    // "false" fails the number scan and so is false. "0.0e5" has only zero mantissa digits and is
    // false; "-1" or "2.5" is true.
    if (SameName(text, "true"))
        return true;
    bool zero = true;
    return scanNumber(text, zero) && !zero;
}

const char* XmlBoolText(bool value)
{
    return value ? "-1" : "0";
}

} // namespace orva::config
