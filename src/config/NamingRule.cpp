#include "config/NamingRule.h"

#include "platform/Clock.h"
#include "platform/DateTime.h"

#include <array>
#include <cstdio>
#include <utility>

namespace orva::config {

namespace {

constexpr std::array<const char*, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                     "jul", "aug", "sep", "oct", "nov", "dec"};
// Indexed by DayOfWeek - 1, that is Sunday first.
constexpr std::array<const char*, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::string TwoDigits(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// Replaces every occurrence left to right; the inserted text is not searched again, so a
// replacement can never be taken for a variable of the same kind.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to)
{
    std::string::size_type pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
}

} // namespace

std::string ExpandNamingRuleAt(const std::string& name, const std::string& rule, double when)
{
    const platform::DateParts p = platform::DecodeDateTime(when);
    const std::string year = std::to_string(p.year);
    const std::string shortYear = year.size() > 2 ? year.substr(2, 2) : std::string();

    // The order matters: each variable is replaced over the result of the ones before, and the
    // channel's name comes last so that a name which looks like a variable stays as it is.
    const std::array<std::pair<const char*, std::string>, 10> replacements = {{
        {"%yy%", year},
        {"%mm%", kMonthNames[static_cast<size_t>(p.month - 1)]},
        {"%dd%", TwoDigits(p.day)},
        {"%ys%", shortYear},
        {"%mn%", TwoDigits(p.month)},
        {"%dw%", kDayNames[static_cast<size_t>(platform::DayOfWeek(when) - 1)]},
        {"%hh%", TwoDigits(p.hour)},
        {"%nn%", TwoDigits(p.minute)},
        {"%ss%", TwoDigits(p.second)},
        {"%name%", name},
    }};
    std::string result = rule;
    for (const auto& [variable, text] : replacements)
        ReplaceAll(result, variable, text);

    // Applies to the name as much as to the rule: a channel called "Line 1/2" must not make
    // its files land in a sub-folder.
    for (const char* c = kForbiddenNameChars; *c; ++c)
        for (char& ch : result)
            if (ch == *c)
                ch = '_';
    return result;
}

std::string ExpandNamingRule(const std::string& name, const std::string& rule, const platform::Clock& clock)
{
    return ExpandNamingRuleAt(name, rule, clock.Now());
}

NamingRuleProblem CheckNamingRule(const std::string& rule)
{
    if (rule.find_first_of(kForbiddenNameChars) != std::string::npos)
        return NamingRuleProblem::ForbiddenCharacter;
    if (rule.find("%name%") == std::string::npos)
        return NamingRuleProblem::MissingName;
    return NamingRuleProblem::None;
}

} // namespace orva::config
