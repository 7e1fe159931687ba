/*
 * Makes and keeps the web console's access token. Kernel random bytes are encoded by Base64Url and
 * stored as the first line of web-token, and are accepted back only when WellFormed.
 * LoadOrCreateToken writes a fresh token when reading gives nothing.
 */
#include "web/AccessToken.h"

#include "platform/ReplaceFile.h"

#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/random.h>
#include <vector>

namespace orva::web {

namespace {

// This name is joined straight onto folder, so folder is expected to end with a path separator.
constexpr const char* kTokenFile = "web-token";
constexpr std::size_t kTokenBytes = 32;

std::string Base64Url(const unsigned char* data, std::size_t size)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte is added to bits, and every six bits held are sent out highest first, so three
        // bytes give four digits.
        bits = (bits << 8) | data[i];
        held += 8;
        while (held >= 6) {
            held -= 6;
            out += kDigits[(bits >> held) & 63u];
        }
    }
    // A leftover of two or four bits is padded with zero bits into one last digit. For example, 32
    // bytes are 256 bits, which give 42 full digits and one more, 43 in all.
    if (held > 0)
        out += kDigits[(bits << (6 - held)) & 63u];
    return out;
}

// A token as written: base64url digits only, long enough to hold the random bytes.
bool WellFormed(const std::string& token)
{
    // (32 * 4 + 2) / 3 is 43, exactly the length Base64Url gives for 32 bytes.
    if (token.size() < (kTokenBytes * 4 + 2) / 3)
        return false;
    for (char c : token)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    return true;
}

} // namespace

std::string RandomText(int count)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count));
    std::size_t got = 0;
    while (got < bytes.size()) {
        // getrandom may fill fewer bytes than asked, so the loop carries on from got.
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("no random bytes from the kernel");
        }
        got += static_cast<std::size_t>(n);
    }
    return Base64Url(bytes.data(), bytes.size());
}

std::string ReadToken(const std::string& folder)
{
    std::ifstream in(folder + kTokenFile);
    std::string token;
    if (in)
        std::getline(in, token);
    return WellFormed(token) ? token : std::string();
}

std::string LoadOrCreateToken(const std::string& folder)
{
    const std::string path = folder + kTokenFile;
    if (std::string token = ReadToken(folder); !token.empty())
        return token;
    // Missing, or damaged (a guessable token is no token): a new one.
    std::string token = RandomText(static_cast<int>(kTokenBytes));
    platform::ReplaceFileContents(path, token + "\n", 0600);
    return token;
}

} // namespace orva::web
