#include "scheduler/ScheduleFile.h"

#include <map>
#include <string_view>

#include "platform/FileSystem.h"
#include "common/EventLog.h"
#include "common/KeepBadFile.h"
#include "config/XmlFile.h"
#include "config/XmlNames.h"
#include "platform/Clock.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace orva::scheduler::ScheduleFile {

namespace {

// Line of a byte offset in the file, for messages a person can follow.
int LineAt(const std::string& path, std::ptrdiff_t offset)
{
    std::ifstream in(path, std::ios::binary);
    int line = 1;
    char c;
    for (std::ptrdiff_t i = 0; i < offset && in.get(c); ++i)
        if (c == '\n')
            ++line;
    return line;
}

// Keeps a file the program cannot use where the next save will not overwrite it; empty when
// it cannot be renamed.
std::string SetAside(const std::string& path)
{
    try {
        return common::KeepBadFile(path);
    } catch (const std::system_error&) {
        return std::string();
    }
}

bool ReadEntry(const std::string& path, pugi::xml_node node, ScheduleEntry& entry)
{
    const std::int32_t channel = config::XmlInt32(config::FindAttribute(node, "Channel").value());
    const double start = ParseTime(config::FindAttribute(node, "Start").value());
    const double stop = ParseTime(config::FindAttribute(node, "Stop").value());
    if (channel < 0 || start < 0 || stop < 0) {
        common::WriteLog("Unreadable schedule entry " + std::string(node.name()) + " in " + path + ", line " +
                         std::to_string(LineAt(path, node.offset_debug())) + ": left out");
        return false;
    }
    entry = {channel, start, stop};
    return true;
}

} // namespace

std::string FormatTime(double timeOfDay)
{
    long long seconds = std::llround(timeOfDay * 86400.0) % 86400;
    if (seconds < 0)
        seconds += 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

double ParseTime(const std::string& text)
{
    int h = 0, m = 0, s = 0, used = 0;
    const char* p = text.c_str();
    if (std::sscanf(p, " %2d:%2d:%2d%n", &h, &m, &s, &used) != 3) {
        s = 0;
        if (std::sscanf(p, " %2d:%2d%n", &h, &m, &used) != 2)
            return -1;
    }
    char suffix[4] = {};
    int more = 0;
    const int words = std::sscanf(p + used, " %3[AaPpMm]%n", suffix, &more);
    if (words == 1) {
        const bool am = config::SameName(suffix, "AM"), pm = config::SameName(suffix, "PM");
        if ((!am && !pm) || h < 1 || h > 12)
            return -1;
        h = h % 12 + (pm ? 12 : 0);
        used += more;
    }
    for (const char* rest = p + used; *rest; ++rest)
        if (*rest != ' ' && *rest != '\t')
            return -1;
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return -1;
    return (h * 3600 + m * 60 + s) / 86400.0;
}

namespace {

// The "ScheduleN" elements by their number, found in one pass. Looking each number below Count
// up among the elements took as long as Count said, and a damaged Count of two billion held
// the startup for hours.
class EntryElements {
public:
    explicit EntryElements(pugi::xml_node root)
    {
        for (pugi::xml_node e : config::ChildElements(root)) {
            const std::string_view name = e.name();
            if (name.size() <= 8 || !config::SameName(name.substr(0, 8), "Schedule"))
                continue;
            const std::string_view digits = name.substr(8);
            if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos ||
                (digits.size() > 1 && digits[0] == '0'))
                continue;
            byNumber_.emplace(std::stoi(std::string(digits)), e); // the first of a number wins
        }
    }
    // Schedule0 to Schedule<count - 1>, those that are there, in their order.
    std::map<std::int32_t, pugi::xml_node> Below(std::int32_t count) const
    {
        return {byNumber_.begin(), byNumber_.lower_bound(count)};
    }

private:
    std::map<std::int32_t, pugi::xml_node> byNumber_;
};

} // namespace

Contents Load(const std::string& path)
{
    Contents contents;
    if (!platform::PathExists(path))
        return contents;
    pugi::xml_document doc;
    try {
        config::LoadXmlDocument(path, doc);
    } catch (const std::exception& e) {
        const std::string aside = SetAside(path);
        common::WriteLog("The schedule file " + path + " cannot be read (" + e.what() + ")" +
                         (aside.empty() ? std::string() : "; kept as " + aside) + ". The schedule starts empty.");
        return contents;
    }
    const pugi::xml_node root = config::FindChild(doc, "Scheduler");
    const pugi::xml_node head = config::FindChild(root, "Scheduler");
    contents.enabled = config::XmlBool(config::FindAttribute(head, "Enabled").value());
    const std::int32_t count = config::XmlInt32(config::FindAttribute(head, "Count").value());
    for (const auto& [number, node] : EntryElements(root).Below(count)) {
        ScheduleEntry entry;
        if (ReadEntry(path, node, entry))
            contents.entries.push_back(entry);
    }
    return contents;
}

void Save(const std::string& path, const Contents& contents)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Scheduler");
    root.append_attribute("Version") = "3";
    pugi::xml_node head = root.append_child("Scheduler");
    head.append_attribute("Enabled") = config::XmlBoolText(contents.enabled);
    head.append_attribute("Count") = std::to_string(contents.entries.size()).c_str();
    for (std::size_t i = 0; i < contents.entries.size(); ++i) {
        const ScheduleEntry& e = contents.entries[i];
        pugi::xml_node node = root.append_child(("Schedule" + std::to_string(i)).c_str());
        node.append_attribute("Channel") = std::to_string(e.channel).c_str();
        node.append_attribute("Start") = FormatTime(e.start).c_str();
        node.append_attribute("Stop") = FormatTime(e.stop).c_str();
    }
    config::SaveXmlDocument(doc, path);
}

} // namespace orva::scheduler::ScheduleFile
