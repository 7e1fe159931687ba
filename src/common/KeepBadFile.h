#pragma once
#include <string>

namespace orva::common {

// A file the program could not use is kept beside the new one instead of being overwritten:
// it is renamed to path + ".bad-" + today's date (by the event sink's clock, as the log line
// that tells of it) (with "-2", "-3"... when that name is
// taken). Returns the new path; throws std::system_error when the rename fails.
std::string KeepBadFile(const std::string& path);

} // namespace orva::common
