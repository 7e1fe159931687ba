#pragma once
#include "scheduler/ScheduleEntry.h"

#include <string>
#include <vector>

namespace orva::scheduler {

// "scheduler.xml": a root "Scheduler" (Version "3") holding an inner "Scheduler" element
// (Enabled "-1"/"0", Count) and the siblings "Schedule0", "Schedule1", ... with Channel, Start,
// Stop and, when the entry does not run every day, Days ("1111100": Monday first, one digit a
// day; no attribute means every day). Times are written as 24-hour HH:MM:SS whatever the locale, so the file reads back
// the same on any machine; H:MM:SS and a trailing AM or PM are read too, for files edited by
// hand. Written in the layout of config.xml and replaced as a whole.
namespace ScheduleFile {

struct Contents {
    bool enabled = false;
    std::vector<ScheduleEntry> entries;
    // False when something in the file was left out: the file must be kept aside before it is
    // written over.
    bool whole = true;
};

// No file: nothing, switched off. A file that cannot be parsed is logged and kept aside as
// "scheduler.xml.bad-<date>" (so the next save does not overwrite it) and reads as nothing;
// every entry left out (a channel, time or days that cannot be read, a duplicate or
// misnumbered element, one beyond the Count, all of them when the Count cannot be read) is
// logged with the file and line, the others kept. An entry that starts where it stops, or runs
// on no day, is logged and kept.
Contents Load(const std::string& path);
// Throws std::system_error naming the file when it cannot be written.
void Save(const std::string& path, const Contents& contents);

// "07:05:09" for a time of day; the time of day of "7:05:09", "07:05:09 PM" and the like, or
// a negative number when the text is no time.
std::string FormatTime(double timeOfDay);
double ParseTime(const std::string& text);

} // namespace ScheduleFile

} // namespace orva::scheduler
