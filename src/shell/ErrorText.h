#pragma once
#include <string>

namespace orva::shell {

// The log line of an error box: what the user was shown also stays in the daily log, one
// line, the caption first ("Could not save settings: <reason>").
std::string ErrorBoxLogText(const std::string& caption, const std::string& text);

} // namespace orva::shell
