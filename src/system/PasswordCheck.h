#pragma once
#include <string>

namespace orva::config {
struct SettingsRecord;
}

namespace orva::system {

// Which group of actions a password guard.
enum class Guard { Settings, Browser, Exit, PasswordWindow };

// Whether an action of that group must ask for the password under these settings: never
// while no password is set; the Password Settings window whenever one is set.
bool GuardRequired(const config::SettingsRecord& settings, Guard guard);

// True when typed is the password stored: its salted hash (HashPassword), or the password
// itself as an older or hand-edited config.xml holds it until the recorder hashes it. Same
// bytes, same length, letter case counts; an empty answer or an empty stored text never
// matches. The comparison takes the same time wherever the first difference lies, so how
// long a wrong answer takes tells nothing about the password.
bool PasswordMatches(const std::string& typed, const std::string& stored);

// The password as config.xml keeps it: crypt(3) with yescrypt and a fresh random salt, the
// form the system's own password file uses. Throws std::runtime_error when no salt or hash
// can be made (no random source).
std::string HashPassword(const std::string& password);

// True when stored is a hash HashPassword made (or any yescrypt hash), not a plain password.
bool IsPasswordHash(const std::string& stored);

// A plain password in the settings is replaced by its hash. True when it was; false when
// there is no password or it is hashed already. Throws as HashPassword does.
bool HashPlainPassword(config::SettingsRecord& settings);

} // namespace orva::system
