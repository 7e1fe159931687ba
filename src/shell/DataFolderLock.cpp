#include "shell/DataFolderLock.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace orva::shell {

DataFolderLock::DataFolderLock(std::string folder) : folder_(std::move(folder))
{
    if (!folder_.empty() && folder_.back() != '/')
        folder_ += '/';
    path_ = folder_ + kFileName;
}

DataFolderLock::~DataFolderLock()
{
    if (fd_ >= 0)
        ::close(fd_); // the kernel drops the lock; the file stays for the next start
}

DataFolderLock::Result DataFolderLock::TryAcquire()
{
    if (fd_ >= 0)
        return Result::Acquired;
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        problem_ = path_ + ": " + std::strerror(errno);
        return Result::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK) {
            problem_ = path_ + ": " + std::strerror(err);
            return Result::Unavailable;
        }
        holder_ = readHolderPid();
        return Result::HeldByOther;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        // The lock holds all the same; only the note for a second start is missing.
    }
    fd_ = fd;
    return Result::Acquired;
}

long DataFolderLock::readHolderPid() const
{
    // The holder writes its id right after taking the lock; a start that comes in between
    // sees an empty file for a moment.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return 0;
        char buf[32] = {};
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n > 0) {
            const long pid = std::strtol(buf, nullptr, 10);
            if (pid > 0)
                return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

std::string DataFolderLock::HeldMessage() const
{
    const std::string who = holder_ > 0 ? "process " + std::to_string(holder_) : "another process";
    return "ORVA is already running with this data folder (" + who + "): " + folder_;
}

} // namespace orva::shell
