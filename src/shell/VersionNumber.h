#pragma once
#include <optional>
#include <string>
#include <vector>

namespace orva::shell {

// A dotted program version ("2.0.1.0") as its numbers. Versions are compared part by part as
// whole numbers: weighting each part by 100 would let a fourth part of 150 spill into the
// third and call 2.0.0.150 newer than 2.0.1.0.
class VersionNumber {
public:
    // Nothing when the text has no "." or a part is not a whole number of up to nine digits.
    static std::optional<VersionNumber> Parse(const std::string& text);

    // Missing trailing parts count as 0, so "2.1" equals "2.1.0.0".
    int Compare(const VersionNumber& other) const;

private:
    std::vector<long> parts_;
};

// True when remote names a newer version than own; a text that is not a version is never newer.
bool IsNewerVersion(const std::string& remote, const std::string& own);

} // namespace orva::shell
