#pragma once
#include "platform/LockFile.h"

#include <mutex>
#include <optional>
#include <string>

namespace orva::engine {

// The lock around every read and update of a sidecar record. The recording writers, the
// compression worker, the cleanup thread and the browser all touch the same files from
// different threads, and a second copy of the program (or a tool) may touch them from another
// process. So it is two locks in one: an in-process mutex for our own threads, and an advisory
// flock on a lock file in the data folder for other processes. The kernel drops the flock when
// its holder dies, so a crashed process never leaves the sidecars locked.
class FileAccessMutex {
public:
    // folder empty: the DataFolder setting, read each time the lock is taken.
    explicit FileAccessMutex(std::string folder = {});
    FileAccessMutex(const FileAccessMutex&) = delete;
    FileAccessMutex& operator=(const FileAccessMutex&) = delete;

    // Waits without a time limit. Throws std::system_error (holding nothing) when the lock
    // file cannot be opened or no folder is set.
    void lock();
    // Takes the lock only when nobody, in this process or another, holds it.
    bool try_lock();
    void unlock();

    // The lock file's name inside the folder.
    static constexpr const char* kLockFileName = "ORVAfileaccess.lock";

    // The program's one instance, on the DataFolder setting.
    static FileAccessMutex& Shared();

private:
    // A fresh lock file per holding: flock belongs to the open file, so each holding is its
    // own lock and the data folder may change between holdings.
    platform::LockFile& newLockFile();

    std::mutex mutex_;
    std::string folder_;
    std::optional<platform::LockFile> held_;
};

} // namespace orva::engine
