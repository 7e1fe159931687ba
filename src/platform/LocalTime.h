#pragma once
#include <ctime>

namespace orva::platform {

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
