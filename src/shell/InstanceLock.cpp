#include "shell/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::shell {

namespace {

// The fallback folder lies in a folder every user can write to: it counts only when it is
// a folder (not a link), owned by this user and closed to everybody else.
bool isPrivateFolder(const std::string& dir)
{
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

std::string fallbackRuntimeFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string parent = (tmp && *tmp == '/') ? tmp : "/tmp";
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    const std::string dir = parent + "/orva-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateFolder(dir) ? dir : std::string();
}

} // namespace

InstanceLock::InstanceLock() = default;

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string InstanceLock::RuntimeFolder()
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg)
        return xdg;
    return fallbackRuntimeFolder();
}

std::string InstanceLock::ServerName()
{
    const std::string folder = RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/ORVA";
}

InstanceLock::Result InstanceLock::TryAcquire()
{
    if (fd_ >= 0)
        return Result::Acquired;
    const std::string folder = RuntimeFolder();
    if (folder.empty())
        return Result::Unavailable;
    const std::string path = folder + "/ORVA.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Result::HeldByOther;
    }
    fd_ = fd;
    return Result::Acquired;
}

} // namespace orva::shell
