#include "shell/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::shell {

namespace {

// The fallback folder lies in a folder every user can write to: it counts only when it is
// a folder (not a link), owned by this user and closed to everybody else.
bool isPrivateFolder(const std::string& dir)
{
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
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

InstanceLock::~InstanceLock() = default;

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
    if (Held())
        return Result::Acquired;
    const std::string folder = RuntimeFolder();
    if (folder.empty())
        return Result::Unavailable;
    lock_ = std::make_unique<platform::LockFile>(folder + "/ORVA.lock", 0600);
    switch (lock_->TryLock()) {
    case platform::LockFile::Result::Acquired: return Result::Acquired;
    case platform::LockFile::Result::CannotOpen: return Result::Unavailable;
    case platform::LockFile::Result::HeldByOther:
    case platform::LockFile::Result::CannotLock: break;
    }
    return Result::HeldByOther;
}

} // namespace orva::shell
