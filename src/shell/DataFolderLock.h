#pragma once
#include "platform/LockFile.h"

#include <string>

namespace orva::shell {

// One running ORVA per data folder. The instance lock lives in the user's runtime folder,
// which differs between logins, `su`, cron and services, while all of them may point at the
// same data folder: two recorders there would append to one daily log, overwrite each
// other's settings, and the second one's crash recovery would take the first one's live
// recordings for crashed ones. So the running instance also holds an advisory lock on a file
// in the data folder, with its process id in the file for whoever finds it taken.
class DataFolderLock {
public:
    explicit DataFolderLock(std::string folder);
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    enum class Result { Acquired, HeldByOther, Unavailable };

    // Unavailable: the lock file cannot be made (the folder is not writable); the caller goes
    // on without the protection, as with the instance lock.
    Result TryAcquire();
    bool Held() const { return lock_.Held(); }

    // After HeldByOther: the process id the holder wrote (0 when it could not be read).
    long HolderPid() const { return holder_; }
    // After Unavailable: why.
    const std::string& Problem() const { return problem_; }
    const std::string& Path() const { return lock_.Path(); }

    // "ORVA is already running with this data folder (process 1234): /path/". The text every
    // entry shows when the lock is taken.
    std::string HeldMessage() const;

    static constexpr const char* kFileName = "orva.pid";

private:
    std::string folder_;
    platform::LockFile lock_;
    long holder_ = 0;
    std::string problem_;
};

} // namespace orva::shell
