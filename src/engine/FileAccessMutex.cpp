#include "engine/FileAccessMutex.h"

#include "config/Config.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace orva::engine {

FileAccessMutex::FileAccessMutex(std::string folder) : folder_(std::move(folder)) {}

FileAccessMutex::~FileAccessMutex()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FileAccessMutex& FileAccessMutex::Shared()
{
    static FileAccessMutex instance;
    return instance;
}

int FileAccessMutex::openLockFile() const
{
    const std::string folder = folder_.empty() ? config::config.DataFolder.get() : folder_;
    // An unset data folder would put the lock file in the root folder.
    if (folder.empty())
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "The data folder for the file access lock is not set");
    const std::string path = folder + "/" + kLockFileName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot open the file access lock " + path);
    return fd;
}

void FileAccessMutex::lock()
{
    std::unique_lock guard(mutex_);
    // A fresh open file per holding: flock belongs to the open file, so each holding is its
    // own lock and the data folder may change between holdings.
    const int fd = openLockFile();
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int err = errno;
            ::close(fd);
            throw std::system_error(err, std::generic_category(), "Cannot take the file access lock");
        }
    }
    fd_ = fd;
    guard.release();
}

bool FileAccessMutex::try_lock()
{
    std::unique_lock guard(mutex_, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    const int fd = openLockFile();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    guard.release();
    return true;
}

void FileAccessMutex::unlock()
{
    // Unlocked explicitly rather than by closing: a child forked meanwhile shares the open
    // file, and a close alone would leave the lock held through the child's copy.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    mutex_.unlock();
}

} // namespace orva::engine
