#include "platform/FileSystem.h"

#include <sys/stat.h>

namespace orva::platform {

bool PathExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace orva::platform
