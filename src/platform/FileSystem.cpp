/*
 * Answers two questions through stat calls: whether a name exists, tested with lstat so links are
 * not followed, and how many bytes remain free.
 */
#include "platform/FileSystem.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace orva::platform {

bool PathExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::uint64_t> FreeBytes(const std::string& path)
{
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

} // namespace orva::platform
