#pragma once
#include <dirent.h>

#include <string>
#include <utility>

namespace orva::platform {

// Owns one open directory stream and closes it when it goes, so that a listing left early
// (an exception, a cancelled scan) never leaks one.
class OpenDirectory {
public:
    explicit OpenDirectory(const std::string& path) : dir_(::opendir(path.c_str())) {}
    ~OpenDirectory()
    {
        if (dir_)
            ::closedir(dir_);
    }
    OpenDirectory(const OpenDirectory&) = delete;
    OpenDirectory& operator=(const OpenDirectory&) = delete;

    bool Valid() const { return dir_ != nullptr; }
    // The stream's descriptor, for the *at() calls on the folder's entries.
    int Fd() const { return ::dirfd(dir_); }
    // The next entry, nullptr at the end.
    const dirent* Next() { return ::readdir(dir_); }

private:
    DIR* dir_;
};

} // namespace orva::platform
