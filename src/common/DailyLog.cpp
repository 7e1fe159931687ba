/*
 * Writes log lines to one file per day in a set folder, and holds lines in memory while they
 * cannot be written. Append flattens each line, queues it and flushes. After a failed flush it
 * trims the oldest held lines down to maxHeld_ and counts them. A later successful flush first
 * writes a note with that count, dated at the first dropped line. The error callback is called on
 * a failure only while reported_ is still false. A sealed log ignores new lines.
 */
#include "common/DailyLog.h"

#include "common/EventLog.h"
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orva::common {

// Adds a trailing slash so that PathFor can append the file name; held lines are flushed at once
// into the new folder.
void DailyLog::SetFolder(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folder_ = std::move(folder);
    Flush();
}

std::string DailyLog::PathFor(double when) const
{
    return folder_ + LogDateText(when) + ".log";
}

bool DailyLog::writeOne(const LogLine& line, std::string& reason)
{
    const std::string path = PathFor(line.when);
    // O_APPEND makes each line one write at the end, even if another run appends too.
    const platform::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!file.Valid()) {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    // Every line ends in CR LF.
    const std::string data = line.text + "\r\n";
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(file.Get(), p, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is reported as ENOSPC, so the loop cannot spin forever.
        if (n <= 0) {
            reason = path + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::string SingleLineText(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    // Each run of line breaks becomes ": ", or a single space after punctuation; leading and
    // trailing breaks vanish. For example, "a\r\nb" gives "a: b" and "Done.\nNext" gives "Done.
    // Next".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') {
            out += text[i];
            continue;
        }
        while (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n'))
            ++i;
        if (out.empty() || i + 1 == text.size())
            continue;
        const char last = out.back();
        const bool punctuated =
            last == '.' || last == ':' || last == ';' || last == ',' || last == '!' || last == '?' || last == ' ';
        out += punctuated ? (last == ' ' ? "" : " ") : ": ";
    }
    return out;
}

bool DailyLog::writeDroppedNote(std::string& reason)
{
    if (dropped_ == 0)
        return true;
    const LogLine note{FormatLogLine(firstDropped_, std::to_string(dropped_) +
                                                        " log lines were dropped: the daily log could not be "
                                                        "written and held no more"),
                       firstDropped_};
    if (!writeOne(note, reason))
        return false;
    // The count is cleared only after the note is written, so a failed note keeps it for the next
    // flush.
    dropped_ = 0;
    return true;
}

bool DailyLog::Flush()
{
    // With no folder nothing can be written, so this succeeds only when nothing is held.
    if (folder_.empty())
        return held_.empty();
    size_t done = 0;
    std::string reason;
    // The note goes out before the held lines so that it comes ahead of them in the file.
    if (!writeDroppedNote(reason)) {
        if (!reported_ && onError_)
            onError_(reason);
        reported_ = true;
        return false;
    }
    // Stops at the first line that fails, so the lines keep their order; only the written lines
    // are erased.
    while (done < held_.size() && writeOne(held_[done], reason))
        ++done;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(done));
    if (!held_.empty()) {
        if (!reported_ && onError_)
            onError_(reason);
        reported_ = true;
        return false;
    }
    return true;
}

void DailyLog::Append(const LogLine& line)
{
    if (sealed_)
        return;
    held_.push_back(LogLine{SingleLineText(line.text), line.when});
    if (Flush())
        return;
    // Trimming happens only when the flush has failed. The oldest lines go first, and the time of
    // the first one dropped in a run is kept for the note.
    while (held_.size() > maxHeld_) {
        if (dropped_ == 0)
            firstDropped_ = held_.front().when;
        held_.pop_front();
        ++dropped_;
    }
}

} // namespace orva::common
