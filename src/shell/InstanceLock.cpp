#include "shell/InstanceLock.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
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

// The data folder as the kernel finds it (links and "." resolved), so that two spellings of one
// folder share a lock; a folder that cannot be resolved counts as written.
std::string resolvedFolder(const std::string& folder)
{
    char resolved[PATH_MAX];
    std::string key = ::realpath(folder.c_str(), resolved) ? std::string(resolved) : folder;
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

// A file name for the folder: 64-bit FNV-1a of its resolved path in hex. The runtime folder is
// the user's own, so a collision could only make two of the user's own folders share a lock.
std::string folderKey(const std::string& folder)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : resolvedFolder(folder)) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace

InstanceLock::InstanceLock(const std::string& dataFolder) : name_("ORVA-" + folderKey(dataFolder))
{
}

InstanceLock::~InstanceLock() = default;

std::string InstanceLock::RuntimeFolder()
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg)
        return xdg;
    return fallbackRuntimeFolder();
}

std::string InstanceLock::ServerName() const
{
    const std::string folder = RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/" + name_;
}

InstanceLock::Result InstanceLock::TryAcquire()
{
    if (Held())
        return Result::Acquired;
    const std::string folder = RuntimeFolder();
    if (folder.empty())
        return Result::Unavailable;
    lock_ = std::make_unique<platform::LockFile>(folder + "/" + name_ + ".lock", 0600);
    switch (lock_->TryLock()) {
    case platform::LockFile::Result::Acquired: return Result::Acquired;
    case platform::LockFile::Result::CannotOpen: return Result::Unavailable;
    case platform::LockFile::Result::HeldByOther:
    case platform::LockFile::Result::CannotLock: break;
    }
    return Result::HeldByOther;
}

} // namespace orva::shell
