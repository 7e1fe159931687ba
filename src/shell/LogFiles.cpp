/*
 * Lists a logs folder's .log files by name and reads one file back line by line, throwing
 * std::runtime_error when either cannot be opened.
 */
#include "shell/LogFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace orva::shell {

namespace fs = std::filesystem;

std::vector<std::string> ListLogFiles(const std::string& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        throw std::runtime_error("I/O error: " + folder + ": " + ec.message());
    std::vector<std::string> names;
    for (const fs::directory_entry& e : it) {
        const std::string name = e.path().filename().string();
        // The length test skips a file named just ".log"; an entry whose type cannot be read
        // counts as no file.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0 && e.is_regular_file(ec))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ReadLogLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open file " + path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Drops the CR of a CR LF end; a last line without any end is still kept.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace orva::shell
