/*
 * Loads a queue list at startup and keeps only the lines that pass IsQueueLine. A missing file
 * gives an empty list without a log line. A path that is no regular file, a read that throws, or
 * any rejected line gives one log line naming the problem and sets the file aside, while the good
 * lines are still returned. SetAside turns its own failure into text for that log line.
 */
#include "compress/QueueListFile.h"

#include "compress/CompressionQueue.h"
#include "config/SettingsFile.h"
#include "common/EventLog.h"
#include "common/KeepBadFile.h"

#include <climits>
#include <filesystem>

namespace orva::compress {

namespace {

void Log(const std::string& message)
{
    common::WriteLogQuietly(message);
}

std::string SetAside(const std::string& path)
{
    try {
        return "it was kept as " + common::KeepBadFile(path);
    } catch (const std::exception& e) {
        return std::string("it could not be kept aside: ") + e.what();
    }
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

bool IsQueueLine(const std::string& line)
{
    // PATH_MAX bounds the length. Each line must also start with '/' and end in ".orva", so
    // "/a.orva" passes and "a.orva" does not.
    if (line.size() < 2 || line.size() >= PATH_MAX || line.front() != '/' || !EndsWith(line, ".orva"))
        return false;
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

std::vector<std::string> LoadQueueList(const std::string& path)
{
    std::vector<std::string> lines;
    std::error_code ec;
    // With an error_code, status does not throw. A failed check that is not "not found" yields a
    // type other than regular and is reported as "it is not a file".
    const auto kind = std::filesystem::status(path, ec).type();
    if (kind == std::filesystem::file_type::not_found)
        return lines;
    std::string problem;
    if (kind != std::filesystem::file_type::regular) {
        problem = "it is not a file";
    } else {
        try {
            lines = CompressionQueue::ReadListFile(path);
        } catch (const std::exception& e) {
            problem = e.what();
        }
    }
    std::vector<std::string> good;
    std::size_t bad = 0;
    for (auto& line : lines) {
        if (IsQueueLine(line))
            good.push_back(std::move(line));
        else
            ++bad;
    }
    if (problem.empty() && bad == 0)
        return good;
    if (problem.empty())
        problem = std::to_string(bad) + (bad == 1 ? " line is" : " lines are") + " no recording";
    Log("The queue file " + path + " is damaged (" + problem + "); " + SetAside(path) + ". " +
        std::to_string(good.size()) + (good.size() == 1 ? " entry was" : " entries were") + " taken from it.");
    return good;
}

} // namespace orva::compress
