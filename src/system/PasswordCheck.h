#pragma once
#include <string>

namespace orva::config {
struct TConfig;
}

namespace orva::system {

// Which group of actions a password guards.
enum class Guard { Settings, Browser, Exit, PasswordWindow };

// Whether an action of that group must ask for the password under these settings: never
// while no password is set; the Password Settings window whenever one is set.
bool GuardRequired(const config::TConfig& settings, Guard guard);

// True when typed is the stored password: same bytes, same length, letter case counts. The
// comparison takes the same time wherever the first difference lies, so how long a wrong
// answer takes tells nothing about the password.
bool PasswordMatches(const std::string& typed, const std::string& stored);

} // namespace orva::system
