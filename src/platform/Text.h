#pragma once
#include <cstddef>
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

// The UTF-8 character at text[at]: its length in bytes (1..4) and its code point, or a
// length of 0 when the bytes there are no well-formed character (a stray or overlong byte, a
// surrogate, a code point beyond U+10FFFF, a sequence cut short).
struct Utf8Char {
    int length = 0;
    char32_t codePoint = 0;
};
Utf8Char DecodeUtf8(std::string_view text, std::size_t at);
// True when every character is well formed (see DecodeUtf8).
bool IsValidUtf8(std::string_view text);
// Each byte taken as the Latin-1 character of its value, written as UTF-8.
std::string Latin1ToUtf8(std::string_view text);
// The text as it is when it is UTF-8, otherwise read as Latin-1: names written by other tools
// in the older encoding still come out readable, and the result is always UTF-8.
std::string AsUtf8(std::string_view text);

} // namespace orva::platform
