#include "system/PasswordCheck.h"

#include "config/Config.h"

namespace orva::system {

bool GuardRequired(const config::TConfig& settings, Guard guard)
{
    if (settings.PasswordKey.empty())
        return false;
    switch (guard) {
    case Guard::Settings: return settings.PasswordSettings;
    case Guard::Browser: return settings.PasswordBrowser;
    case Guard::Exit: return settings.PasswordExit;
    case Guard::PasswordWindow: return true;
    }
    return true;
}

bool PasswordMatches(const std::string& typed, const std::string& stored)
{
    // Every byte of the longer text is looked at; the length difference is folded in last.
    const size_t n = typed.size() > stored.size() ? typed.size() : stored.size();
    unsigned diff = typed.size() == stored.size() ? 0u : 1u;
    volatile unsigned char acc = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char a = i < typed.size() ? static_cast<unsigned char>(typed[i]) : 0;
        const unsigned char b = i < stored.size() ? static_cast<unsigned char>(stored[i]) : 0;
        acc = static_cast<unsigned char>(acc | (a ^ b));
    }
    return (diff | acc) == 0 && !stored.empty();
}

} // namespace orva::system
