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
    // folder: where the lock file goes; empty until SetFolder gives one.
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

    // The program's one instance, on the data folder its owner gives it once the settings
    // are loaded.
    static FileAccessMutex& Shared();

    // The folder of the holdings from now on; one taken already keeps its own.
    void SetFolder(std::string folder);
    std::string Folder() const;

private:
    // A fresh lock file per holding: flock belongs to the open file, so each holding is its
    // own lock and the data folder may change between holdings.
    platform::LockFile& newLockFile();

    std::mutex mutex_;
    // Apart from mutex_, so that the folder can be set and read while the lock is held.
    mutable std::mutex folderMutex_;
    std::string folder_;
    std::optional<platform::LockFile> held_;
};

} // namespace orva::engine
