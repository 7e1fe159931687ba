/*
 * Parses dotted versions into lists of whole numbers and compares them part by part, treating
 * missing parts as zero. IsNewerVersion is true only when both texts parse and the remote list
 * compares greater. Surrounding whitespace is ignored, but any other character besides digits and
 * dots makes a text fail to parse.
 */
#include "shell/VersionNumber.h"

#include <algorithm>

namespace orva::shell {

namespace {

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<long> wholeNumber(const std::string& part)
{
    // At most nine digits keeps the value below 10^9, which fits a long even when it is 32 bits.
    if (part.empty() || part.size() > 9)
        return std::nullopt;
    long value = 0;
    for (char c : part) {
        // Signs, spaces and letters inside a part all reject it.
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<VersionNumber> VersionNumber::Parse(const std::string& text)
{
    const std::string t = trimmed(text);
    // A bare number such as "2" is not a version.
    if (t.find('.') == std::string::npos)
        return std::nullopt;
    VersionNumber v;
    size_t start = 0;
    while (true) {
        const size_t dot = t.find('.', start);
        // An empty part, as in "2..1" or a trailing "2.", is rejected by wholeNumber.
        const auto part = wholeNumber(t.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (!part)
            return std::nullopt;
        v.parts_.push_back(*part);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return v;
}

int VersionNumber::Compare(const VersionNumber& other) const
{
    const size_t n = std::max(parts_.size(), other.parts_.size());
    for (size_t i = 0; i < n; ++i) {
        const long a = i < parts_.size() ? parts_[i] : 0;
        const long b = i < other.parts_.size() ? other.parts_[i] : 0;
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

bool IsNewerVersion(const std::string& remote, const std::string& own)
{
    const auto r = VersionNumber::Parse(remote);
    const auto o = VersionNumber::Parse(own);
    return r && o && r->Compare(*o) > 0;
}

} // namespace orva::shell
