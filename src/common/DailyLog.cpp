#include "common/DailyLog.h"

#include "common/EventLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orva::common {

void DailyLog::SetFolder(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folder_ = std::move(folder);
    Flush();
}

std::string DailyLog::PathFor(double when) const { return folder_ + LogDateText(when) + ".log"; }

bool DailyLog::writeOne(const LogLine& line, std::string& reason)
{
    const std::string path = PathFor(line.when);
    // O_APPEND makes each line one write at the end, even if another run appends too.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    const std::string data = line.text + "\r\n";
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reason = path + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

bool DailyLog::Flush()
{
    if (folder_.empty())
        return held_.empty();
    size_t done = 0;
    std::string reason;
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
    held_.push_back(line);
    Flush();
}

} // namespace orva::common
