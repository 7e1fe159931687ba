#pragma once
#include <ostream>
#include <string>
#include <string_view>

namespace orva::platform {

// What the command-line listings print: a JSON string, and a cell of a tab-separated table.

// text as a JSON string in quotes. JSON is UTF-8: a text in another encoding is read as
// Latin-1 rather than copied as bytes no JSON reader accepts.
void WriteJsonString(std::ostream& out, std::string_view text);

// A tab or line break inside a field would break the columns: shown as a space.
std::string ListingCell(std::string_view text);

} // namespace orva::platform
