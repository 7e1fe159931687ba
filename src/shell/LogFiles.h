#pragma once
#include <string>
#include <vector>

namespace orva::shell {

// The daily log files of the logs folder: their names ("2026-12-13.log"), oldest first
// (the names are dates, so the name order is the date order). Throws std::runtime_error when
// the folder cannot be read.
std::vector<std::string> ListLogFiles(const std::string& folder);

// The lines of a log file, without their CR LF (or LF) ends.
std::vector<std::string> ReadLogLines(const std::string& path);

} // namespace orva::shell
