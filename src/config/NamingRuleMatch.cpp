/*
 * Reads a naming rule backwards. The rule is split into tokens of literal text and variables, and
 * a recursive matcher walks the file name against them, collecting the date, time and channel name
 * the variables stood for. Fixed-width tokens advance by a known count, while %name% is tried at
 * every length, longest first, with backtracking. A match must use the whole name; a name that
 * fails is tried once more without a trailing "-digits" suffix. The collected fields give a start
 * time only when they form a real calendar date.
 */
#include "config/NamingRuleMatch.h"

#include "config/NamingRule.h"
#include "platform/DateTime.h"

#include <array>
#include <cctype>
#include <cstring>
#include <vector>

namespace orva::config {

namespace {

enum class Part { Text, Year, ShortYear, Month, MonthName, Day, DayName, Hour, Minute, Second, Name };

struct Token {
    Part part = Part::Text;
    std::string text; // for Text: the literal as the expansion writes it
};

// Tried in this order at each position; no variable's text is a prefix of another's, so the order
// never changes which one matches.
constexpr std::array<std::pair<const char*, Part>, 10> kVariables = {{
    {"%yy%", Part::Year},
    {"%ys%", Part::ShortYear},
    {"%mn%", Part::Month},
    {"%mm%", Part::MonthName},
    {"%dd%", Part::Day},
    {"%dw%", Part::DayName},
    {"%hh%", Part::Hour},
    {"%nn%", Part::Minute},
    {"%ss%", Part::Second},
    {"%name%", Part::Name},
}};

// The same names the expansion writes; compare() is case-sensitive, so "Jan" in a file name does
// not match "jan".
constexpr std::array<const char*, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                     "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<const char*, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

void appendText(std::vector<Token>& tokens, char c)
{
    // Mirrors the expansion's "_" for each forbidden character, so a ":" in the rule matches "_"
    // in the file name; the '\0' test is needed because strchr also finds the terminator.
    if (std::strchr(kForbiddenNameChars, c) && c != '\0')
        c = '_';
    // Consecutive literal characters join one Text token.
    if (tokens.empty() || tokens.back().part != Part::Text)
        tokens.push_back({Part::Text, {}});
    tokens.back().text += c;
}

std::vector<Token> tokenize(const std::string& rule)
{
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < rule.size();) {
        bool variable = false;
        for (const auto& [text, part] : kVariables) {
            // compare() clips the length at the end of the rule, so an unfinished variable such as
            // a final "%yy" becomes literal text.
            if (rule.compare(i, std::strlen(text), text) == 0) {
                tokens.push_back({part, {}});
                i += std::strlen(text);
                variable = true;
                break;
            }
        }
        if (!variable)
            appendText(tokens, rule[i++]);
    }
    return tokens;
}

struct Fields {
    // Date fields start at -1 for "not seen", so setField can tell a first value from a repeat;
    // time fields start at 0, so a rule without a time gives midnight.
    int year = -1, month = -1, day = -1, hour = 0, minute = 0, second = 0;
    std::optional<std::string> name;
};

bool digits(const std::string& s, std::size_t at, std::size_t count, int& value)
{
    if (at + count > s.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

template <std::size_t N>
int indexOf(const std::array<const char*, N>& names, const std::string& s, std::size_t at)
{
    for (std::size_t k = 0; k < N; ++k)
        if (s.compare(at, 3, names[k]) == 0)
            return static_cast<int>(k);
    return -1;
}

// A number field must agree with itself when the rule holds the same variable twice.
bool setField(int& field, int value)
{
    // E.g. a rule with %dd% twice rejects "05" followed by "06".
    if (field >= 0 && field != value)
        return false;
    field = value;
    return true;
}

bool matchFrom(const std::vector<Token>& tokens, std::size_t t, const std::string& s, std::size_t at, Fields f,
               Fields& out);

bool matchFixed(const Token& token, const std::string& s, std::size_t& at, Fields& f)
{
    int v = 0;
    switch (token.part) {
    case Part::Text:
        if (s.compare(at, token.text.size(), token.text) != 0)
            return false;
        at += token.text.size();
        return true;
    case Part::Year:
        if (!digits(s, at, 4, v) || !setField(f.year, v))
            return false;
        at += 4;
        return true;
    case Part::ShortYear:
        // A two-digit year is read as 2000 + v ("24" gives 2024) and must agree with any %yy% in
        // the rule.
        if (!digits(s, at, 2, v) || !setField(f.year, 2000 + v))
            return false;
        at += 2;
        return true;
    case Part::MonthName:
        if ((v = indexOf(kMonthNames, s, at)) < 0 || !setField(f.month, v + 1))
            return false;
        at += 3;
        return true;
    case Part::DayName:
        // A day name is only checked, not stored; the date comes from the other fields.
        if (indexOf(kDayNames, s, at) < 0)
            return false;
        at += 3;
        return true;
    case Part::Name: return false; // not fixed
    default: break;
    }
    if (!digits(s, at, 2, v))
        return false;
    at += 2;
    switch (token.part) {
    case Part::Month: return setField(f.month, v);
    case Part::Day: return setField(f.day, v);
    // Hour, minute and second start at 0 rather than -1, so they are overwritten instead of
    // checked and a repeated variable's last value wins.
    case Part::Hour: f.hour = v; return true;
    case Part::Minute: f.minute = v; return true;
    default: f.second = v; return true;
    }
}

// %name% takes any length; the first one that lets the rest match wins, longest first (a
// channel name may well hold the rule's separators). A %name% seen before must repeat the
// same text, so only the first one branches.
bool matchName(const std::vector<Token>& tokens, std::size_t t, const std::string& s, std::size_t at, Fields f,
               Fields& out)
{
    if (f.name) {
        if (s.compare(at, f.name->size(), *f.name) != 0)
            return false;
        return matchFrom(tokens, t + 1, s, at + f.name->size(), f, out);
    }
    // end runs from s.size() down to at, so the empty name is tried last; each try works on a
    // copy, leaving f unchanged for the next one.
    for (std::size_t end = s.size() + 1; end-- > at;) {
        Fields g = f;
        g.name = s.substr(at, end - at);
        if (matchFrom(tokens, t + 1, s, end, g, out))
            return true;
    }
    return false;
}

bool matchFrom(const std::vector<Token>& tokens, std::size_t t, const std::string& s, std::size_t at, Fields f,
               Fields& out)
{
    for (; t < tokens.size(); ++t) {
        if (tokens[t].part == Part::Name)
            return matchName(tokens, t, s, at, f, out);
        if (!matchFixed(tokens[t], s, at, f))
            return false;
    }
    // The whole file name must be used; a leftover tail fails the match.
    if (at != s.size())
        return false;
    out = f;
    return true;
}

std::optional<double> startOf(const Fields& f)
{
    if (f.year < 1 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 ||
        f.second > 59)
        return std::nullopt;
    const platform::DateParts p{f.year, f.month, f.day, f.hour, f.minute, f.second, 0};
    const double when = platform::EncodeDateTime(p);
    // Decoding the encoded moment and comparing the date parts rejects a day beyond its month's
    // length, which does not survive the round trip.
    const platform::DateParts back = platform::DecodeDateTime(when);
    if (back.year != p.year || back.month != p.month || back.day != p.day)
        return std::nullopt; // 31 February and the like
    return when;
}

} // namespace

std::optional<NamedRecording> MatchNamingRule(const std::string& rule, const std::string& fileName)
{
    const std::vector<Token> tokens = tokenize(rule);
    Fields found;
    if (!matchFrom(tokens, 0, fileName, 0, Fields{}, found)) {
        // A name already taken got a number ("-2") from the writer.
        const std::size_t dash = fileName.find_last_of('-');
        // Only the text after the last "-" is tried, and it must be one or more digits.
        if (dash == std::string::npos || dash + 1 == fileName.size() ||
            fileName.find_first_not_of("0123456789", dash + 1) != std::string::npos ||
            !matchFrom(tokens, 0, fileName.substr(0, dash), 0, Fields{}, found))
            return std::nullopt;
    }
    // start is empty when a date part is missing or invalid, and the channel name is empty when
    // the rule has no %name%.
    return NamedRecording{found.name.value_or(std::string()), startOf(found)};
}

} // namespace orva::config
