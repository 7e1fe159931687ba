#pragma once
#include <chrono>
#include <ctime>

namespace orva::platform {

// The one place where a moment (std::chrono::system_clock, UTC) and a local day count (see
// DateTime.h: local date and time of day since 1899-12-30, as the sidecars, config.xml and the
// schedule hold them) are converted into each other, under the summer-time rules below.
using WallTime = std::chrono::system_clock::time_point;

// The local day count of a moment. A fraction of a millisecond is kept, so a whole millisecond
// gives the very number a day count built from its parts (EncodeDateTime) gives.
double ToLocalDayCount(WallTime moment);
// The moment a local day count stands for, to a tenth of a millisecond: a day count (a double
// near 45000) holds little more than a microsecond, and one computed another way than from its
// parts lies some units of its last place off, so 10:30:00 must not come back as a hair before
// it. A time in the hour skipped when summer time begins stands for the jump; a time in the
// hour repeated when it ends stands for its first occurrence (as LocalToUnix below).
WallTime FromLocalDayCount(double localDayCount);

// The moment a local date-time (a day count, see DateTime.h) stands for, in seconds since the
// epoch, for timers that wait for an absolute wall-clock time. Local time is not one-to-one
// with the moments: on the day summer time begins an hour of local times never happens, and on
// the day it ends an hour happens twice. A time in the skipped hour stands for the moment the
// clocks jump (02:30 on a day that goes from 02:00 to 03:00 is 03:00 summer time); a repeated
// time stands for its first occurrence, so a daily event in that hour happens once.
std::time_t LocalToUnix(double localDateTime);
// The same for a timer set at the moment notBefore: the first moment from then on at which the
// wall clock shows the local date-time. In the second pass of a repeated hour that is the
// second occurrence, since the first has gone by; when every occurrence has gone by, the last.
std::time_t LocalToUnix(double localDateTime, std::time_t notBefore);

// A file time (st_mtim and the like) as a local day count, like every date in the system;
// 0 when the time cannot be converted.
double LocalDayCount(const timespec& t);

} // namespace orva::platform
