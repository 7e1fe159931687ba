#pragma once
#include "platform/Clock.h"

#include <string>

namespace orva::config {

// A recording file's name comes from one user-defined rule, the Mask setting: a text with
// %variables% for the date, the time and the channel's name.

// The nine characters a file name may not hold; the rule's expansion turns each into "_".
inline constexpr const char* kForbiddenNameChars = "\\/:*?\"<>|";

// The rule expanded for a channel at the clock's present moment: the file name without folder
// and extension.
std::string ExpandNamingRule(const std::string& name, const std::string& rule, const platform::Clock& clock);

// The same at a given moment (a day count), so that one reading of the clock can serve
// several uses.
std::string ExpandNamingRuleAt(const std::string& name, const std::string& rule, double when);

// Why the Naming Rules window refuses a rule, checked in this order.
enum class NamingRuleProblem { None, ForbiddenCharacter, MissingName };
NamingRuleProblem CheckNamingRule(const std::string& rule);

// The window's texts for the two refusals.
inline constexpr const char* kForbiddenCharMessage =
    "File name contain one of illegal symbols: /,\\,:,*,?,\",<,>,|. Please correct your input.";
inline constexpr const char* kMissingNameMessage =
    "Naming rule should contain at least channel name %name% variable. Please correct your input.";

} // namespace orva::config
