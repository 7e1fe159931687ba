#pragma once
#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orva::config {

// Element and attribute lookups that ignore ASCII letter case. The program's XML files have
// been written and read with differing spellings over the years ("Playback" and "PlayBack",
// "MixerLine" and "Mixerline"), so every reader finds names through these and never through
// pugixml's case-sensitive child() and attribute().

// True when the two names are equal apart from ASCII letter case.
bool SameName(std::string_view a, std::string_view b);

// The first child element of that name; an empty node when there is none.
pugi::xml_node FindChild(pugi::xml_node parent, std::string_view name);

// The attribute of that name; an empty attribute when there is none.
pugi::xml_attribute FindAttribute(pugi::xml_node element, std::string_view name);

// The child elements in document order; comments, text and other nodes are passed over.
std::vector<pugi::xml_node> ChildElements(pugi::xml_node parent);

// Value rules shared by the program's XML readers and writers.

// A decimal whole number (optional sign, blanks around it allowed); -1 when the text is not
// one or does not fit in 32 bits.
std::int32_t XmlInt32(std::string_view text);
// The same in 64 bits, for counts that a damaged file may make larger than 32 bits hold.
std::int64_t XmlInt64(std::string_view text);

// "0" and every other spelling of zero are false, any other number is true, "true" and
// "false" count in any letter case, and anything else is false.
bool XmlBool(std::string_view text);

// How booleans are written: "-1" for true, "0" for false.
const char* XmlBoolText(bool value);

} // namespace orva::config
