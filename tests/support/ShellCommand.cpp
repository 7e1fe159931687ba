/*
 * Helpers for driving the tools scripts. ShellQuote builds arguments, RunShell runs a command line
 * and throws on failure, and ExportedValue picks values out of a script's export lines.
 */
#include "support/ShellCommand.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace orva::test {

std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    // Each quote closes the string, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'.
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string RunShell(const std::string& command)
{
    // Standard error is merged into the output so a failure message carries it; any nonzero pclose
    // status throws.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run: " + command);
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    if (status != 0)
        throw std::runtime_error("failed (" + std::to_string(status) + "): " + command + "\n" + output);
    return output;
}

std::string ExportedValue(const std::string& output, const std::string& name)
{
    std::istringstream lines(output);
    std::string line;
    const std::string prefix = "export " + name + "=";
    while (std::getline(lines, line)) {
        // Only lines that start with the prefix count, and the first such line wins.
        if (line.rfind(prefix, 0) != 0)
            continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    throw std::runtime_error("the script printed no " + name + ":\n" + output);
}

} // namespace orva::test
