/*
 * Copies the text and turns each tab, line feed or carriage return into a space.
 */
#include "platform/ListingText.h"

namespace orva::platform {

std::string ListingCell(std::string_view text)
{
    std::string r(text);
    for (char& c : r)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return r;
}

} // namespace orva::platform
