#include "scheduler/ScheduleFile.h"

#include <map>
#include <string_view>

#include "platform/FileSystem.h"
#include "common/EventLog.h"
#include "common/KeepBadFile.h"
#include "config/XmlFile.h"
#include "config/XmlNames.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace orva::scheduler::ScheduleFile {

namespace {

// The file being read, for messages a person can follow: an element's name, the file and the
// line. The line starts are found once, so that a file with many entries to log is not read
// again for each of them.
class Source {
public:
    explicit Source(const std::string& path) : path_(path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ptrdiff_t offset = 0;
        for (char c; in.get(c); ++offset)
            if (c == '\n')
                newlines_.push_back(offset);
    }
    const std::string& Path() const { return path_; }
    std::string Where(pugi::xml_node node) const
    {
        const auto before = std::lower_bound(newlines_.begin(), newlines_.end(), node.offset_debug());
        return std::string(node.name()) + " in " + path_ + ", line " + std::to_string(1 + (before - newlines_.begin()));
    }

private:
    std::string path_;
    std::vector<std::ptrdiff_t> newlines_;
};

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

// "1111100": Monday first, one digit a day; kEveryDay when there is no such attribute, and false
// when the text is anything else.
bool ReadDays(pugi::xml_attribute attribute, Weekdays& days)
{
    if (!attribute) {
        days = kEveryDay;
        return true;
    }
    const std::string_view text = attribute.value();
    if (text.size() != 7 || text.find_first_not_of("01") != std::string_view::npos)
        return false;
    days = 0;
    for (std::size_t i = 0; i < 7; ++i)
        if (text[i] == '1')
            days = static_cast<Weekdays>(days | (1u << i));
    return true;
}

std::string DaysAttribute(Weekdays days)
{
    std::string text;
    for (int i = 0; i < 7; ++i)
        text += (days & (1u << i)) ? '1' : '0';
    return text;
}

bool ReadEntry(const Source& file, pugi::xml_node node, ScheduleEntry& entry)
{
    const std::int32_t channel = config::XmlInt32(config::FindAttribute(node, "Channel").value());
    const double start = ParseTime(config::FindAttribute(node, "Start").value());
    const double stop = ParseTime(config::FindAttribute(node, "Stop").value());
    Weekdays days = kEveryDay;
    if (channel < 0 || start < 0 || stop < 0 || !ReadDays(config::FindAttribute(node, "Days"), days)) {
        common::WriteLog("Unreadable schedule entry " + file.Where(node) + ": left out");
        return false;
    }
    entry = {channel, start, stop, days};
    // Kept, so that the file keeps what a person wrote, but such an entry has no window to run.
    if (SecondOfDay(start) == SecondOfDay(stop))
        common::WriteLog("Schedule entry " + file.Where(node) + " starts and stops at " + FormatTime(start) +
                         ": kept, not run");
    else if (days == 0)
        common::WriteLog("Schedule entry " + file.Where(node) + " runs on no day: kept, not run");
    return true;
}

} // namespace

std::string FormatTime(double timeOfDay)
{
    const long long seconds = SecondOfDay(timeOfDay);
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
// the startup for hours. An element that cannot be one of them is logged and marks the file
// as not read whole.
class EntryElements {
public:
    EntryElements(const Source& file, pugi::xml_node root)
    {
        for (pugi::xml_node e : config::ChildElements(root)) {
            const std::string_view name = e.name();
            if (name.size() < 8 || !config::SameName(name.substr(0, 8), "Schedule") ||
                config::SameName(name, "Scheduler"))
                continue;
            const std::string_view digits = name.substr(8);
            if (digits.empty() || digits.size() > 18 ||
                digits.find_first_not_of("0123456789") != std::string_view::npos ||
                (digits.size() > 1 && digits[0] == '0')) {
                leaveOut("Misnumbered schedule entry " + file.Where(e) + ": left out");
                continue;
            }
            if (!byNumber_.emplace(std::stoll(std::string(digits)), e).second) // the first of a number wins
                leaveOut("Duplicate schedule entry " + file.Where(e) + ": left out");
        }
    }
    const std::map<std::int64_t, pugi::xml_node>& All() const { return byNumber_; }
    bool Whole() const { return whole_; }

private:
    void leaveOut(const std::string& line)
    {
        common::WriteLog(line);
        whole_ = false;
    }

    std::map<std::int64_t, pugi::xml_node> byNumber_;
    bool whole_ = true;
};

// Schedule0 to Schedule<count - 1>, those that are there, in their order; every other entry is
// logged as left out. True when every entry below the Count is there and was read.
bool ReadEntries(const Source& file, pugi::xml_node head, const EntryElements& elements,
                 std::vector<ScheduleEntry>& entries)
{
    const std::string countText = config::FindAttribute(head, "Count").value();
    const std::int64_t count = config::XmlInt64(countText);
    bool whole = true;
    std::int64_t below = 0;
    for (const auto& [number, node] : elements.All()) {
        ScheduleEntry entry;
        if (count < 0) {
            common::WriteLog("Schedule entry " + file.Where(node) + " left out: the file has no readable Count");
            whole = false;
        } else if (number >= count) {
            common::WriteLog("Schedule entry " + file.Where(node) + " is beyond the Count of " + countText +
                             ": left out");
            whole = false;
        } else {
            ++below;
            if (ReadEntry(file, node, entry))
                entries.push_back(entry);
            else
                whole = false;
        }
    }
    if (count > below) {
        common::WriteLog("The schedule file " + file.Path() + " gives a Count of " + countText + " but holds " +
                         std::to_string(below) + " entries");
        whole = false;
    }
    return whole;
}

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
        contents.whole = !aside.empty(); // nothing left in its place to overwrite
        return contents;
    }
    const pugi::xml_node root = config::FindChild(doc, "Scheduler");
    const pugi::xml_node head = config::FindChild(root, "Scheduler");
    contents.enabled = config::XmlBool(config::FindAttribute(head, "Enabled").value());
    const Source file(path);
    const EntryElements elements(file, root);
    contents.whole = ReadEntries(file, head, elements, contents.entries) && elements.Whole();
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
        // Every day is the meaning of no attribute, so older files are written back unchanged.
        if (e.days != kEveryDay)
            node.append_attribute("Days") = DaysAttribute(e.days).c_str();
    }
    config::SaveXmlDocument(doc, path);
}

} // namespace orva::scheduler::ScheduleFile
