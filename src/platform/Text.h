#pragma once
#include <string>
#include <string_view>

namespace orva::platform {

// The few text helpers the file readers share. Names in the program's files (XML elements,
// INI keys, registry-style values) compare without regard to ASCII letter case only: other
// bytes are UTF-8 and compare as they are.

char LowerAscii(char c);
// True when the two texts are equal apart from ASCII letter case.
bool SameTextNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// The text without the given blank characters at either end.
inline constexpr std::string_view kBlanks = " \t";
inline constexpr std::string_view kWhiteSpace = " \t\r\n";
std::string_view Trim(std::string_view text, std::string_view blanks = kBlanks);

// True when the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing
// beyond U+10FFFF.
bool IsUtf8(std::string_view text);
// Each byte taken as the Latin-1 character of its value, written as UTF-8.
std::string Latin1ToUtf8(std::string_view text);
// The text as it is when it is UTF-8, otherwise read as Latin-1: names written by other tools
// in the older encoding still come out readable, and the result is always UTF-8.
std::string AsUtf8(std::string_view text);

} // namespace orva::platform
