#pragma once
#include <QString>

#include <cstdint>

namespace orva::widgets {

// A length of time as a clock shows it: "0:12" under an hour, "1:00:00" from an hour on
// (whole seconds, a negative length as 0:00).
QString ElapsedText(std::int64_t ms);

} // namespace orva::widgets
