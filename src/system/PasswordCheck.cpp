#include "system/PasswordCheck.h"

#include "config/Config.h"

#include <crypt.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace orva::system {

namespace {

// yescrypt, as Debian's own password file; the library picks its default cost and reads the
// salt from the kernel's random source.
constexpr const char* kHashPrefix = "$y$";
constexpr const char* kCryptAlphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr size_t kHashLength = 43;

// Every byte of the longer text is looked at; the length difference is folded in last.
bool sameBytes(const std::string& a, const std::string& b)
{
    const size_t n = a.size() > b.size() ? a.size() : b.size();
    const unsigned diff = a.size() == b.size() ? 0u : 1u;
    volatile unsigned char acc = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        acc = static_cast<unsigned char>(acc | (x ^ y));
    }
    return (diff | acc) == 0;
}

// crypt_r's work area is large (about 32 KiB): on the heap, never on a request thread's stack.
// Empty when the library refuses (a setting it cannot read, or a password with a NUL byte).
std::string cryptText(const std::string& password, const char* setting)
{
    if (password.find('\0') != std::string::npos)
        return {};
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* out = ::crypt_r(password.c_str(), setting, data.get());
    // A failure is either nullptr or a text starting with '*', depending on the library's build.
    if (!out || out[0] == '*')
        return {};
    return out;
}

} // namespace

bool GuardRequired(const config::SettingsRecord& settings, Guard guard)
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
    if (typed.empty() || stored.empty())
        return false;
    if (!IsPasswordHash(stored))
        return sameBytes(typed, stored);
    const std::string hashed = cryptText(typed, stored.c_str());
    return !hashed.empty() && sameBytes(hashed, stored);
}

std::string HashPassword(const std::string& password)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!::crypt_gensalt_rn(kHashPrefix, 0, nullptr, 0, setting, sizeof setting))
        throw std::runtime_error("Cannot make a salt for the password: " + std::string(std::strerror(errno)));
    std::string hashed = cryptText(password, setting);
    if (hashed.empty())
        throw std::runtime_error("Cannot hash the password");
    return hashed;
}

bool IsPasswordHash(const std::string& stored)
{
    // "$y$<cost>$<salt>$<hash>": each part in crypt's alphabet, the hash 43 characters long
    // (256 bits). The library's own check reads the prefix only, so "$y$" typed as a password
    // would pass it.
    if (stored.rfind(kHashPrefix, 0) != 0 || ::crypt_checksalt(stored.c_str()) != CRYPT_SALT_OK)
        return false;
    std::vector<std::string> parts;
    size_t from = std::strlen(kHashPrefix);
    for (size_t dollar; (dollar = stored.find('$', from)) != std::string::npos; from = dollar + 1)
        parts.push_back(stored.substr(from, dollar - from));
    parts.push_back(stored.substr(from));
    const auto inAlphabet = [](const std::string& part) {
        return !part.empty() && part.find_first_not_of(kCryptAlphabet) == std::string::npos;
    };
    return parts.size() == 3 && std::all_of(parts.begin(), parts.end(), inAlphabet) && parts[2].size() == kHashLength;
}

bool HashPlainPassword(config::SettingsRecord& settings)
{
    if (settings.PasswordKey.empty() || IsPasswordHash(settings.PasswordKey))
        return false;
    settings.PasswordKey = HashPassword(settings.PasswordKey);
    return true;
}

} // namespace orva::system
