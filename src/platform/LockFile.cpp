/*
 * Takes an exclusive flock on a file opened for the purpose and keeps the descriptor only while
 * the lock is held, so Held just checks it. TryLock and Lock both go through take and differ only
 * in whether flock may wait.
 */
#include "platform/LockFile.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace orva::platform {

namespace {

int openFlags(LockFile::Follow follow)
{
    return follow == LockFile::Follow::NotLinks ? O_CLOEXEC | O_NOFOLLOW : O_CLOEXEC;
}

} // namespace

LockFile::LockFile(std::string path, mode_t mode, Follow follow) : path_(std::move(path)), mode_(mode), follow_(follow)
{
}

LockFile::Result LockFile::TryLock()
{
    return take(LOCK_EX | LOCK_NB);
}

LockFile::Result LockFile::Lock()
{
    return take(LOCK_EX);
}

LockFile::Result LockFile::take(int operation)
{
    if (fd_.Valid())
        return Result::Acquired;
    // Opened into a local owner first, so a failed flock closes the file again.
    FileDescriptor fd(::open(path_.c_str(), O_RDWR | O_CREAT | openFlags(follow_), mode_));
    if (!fd.Valid()) {
        error_ = errno;
        return Result::CannotOpen;
    }
    int r;
    // A blocking wait interrupted by a signal is retried; in the non-blocking form EINTR ends as
    // CannotLock.
    while ((r = ::flock(fd.Get(), operation)) != 0 && errno == EINTR && !(operation & LOCK_NB)) {}
    if (r != 0) {
        error_ = errno;
        return error_ == EWOULDBLOCK ? Result::HeldByOther : Result::CannotLock;
    }
    fd_ = std::move(fd);
    return Result::Acquired;
}

void LockFile::Unlock()
{
    if (!fd_.Valid())
        return;
    ::flock(fd_.Get(), LOCK_UN);
    fd_.Close();
}

void LockFile::WriteOwnPid()
{
    if (!fd_.Valid())
        return;
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncating first keeps the digits of an older, longer id from trailing the new one.
    if (::ftruncate(fd_.Get(), 0) != 0 || ::pwrite(fd_.Get(), pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
        // Only the note for whoever finds the lock taken is missing.
    }
}

long LockFile::ReadHolderPid() const
{
    // Up to 20 reads 10 ms apart, about 200 ms, while the file holds no id yet; a file that cannot
    // be opened ends the wait at once.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const FileDescriptor fd(::open(path_.c_str(), O_RDONLY | openFlags(follow_)));
        if (!fd.Valid())
            return 0;
        char buf[32] = {};
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf - 1);
        if (n > 0) {
            const long pid = std::strtol(buf, nullptr, 10);
            if (pid > 0)
                return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

} // namespace orva::platform
