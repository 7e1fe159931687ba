#pragma once
#include <ostream>
#include <string>

namespace orva::browser {

// `orva --list-recordings`: one line per recording of the folder, tab-separated under a
// header line (channel, start as local ISO 8601, duration in seconds, format, status, audio
// path), ordered by start time; or the same as a JSON array. Returns the number of sidecars
// that could not be read (told on err).
int ListRecordings(const std::string& folder, bool json, std::ostream& out, std::ostream& err);
// The same for the program's own data folder (made when missing), read under the same file
// access lock as the running recorder's. Throws when the folder cannot be made.
int ListOwnRecordings(bool json, std::ostream& out, std::ostream& err);

} // namespace orva::browser
