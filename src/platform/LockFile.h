#pragma once
#include "platform/FileDescriptor.h"

#include <string>
#include <sys/types.h>

namespace orva::platform {

// An advisory lock on a file: the file is opened (made when missing) and locked with flock,
// exclusively. The kernel drops the lock when its holder dies, however it dies, so a crashed
// process never leaves a stale lock behind; the file itself stays for the next holder.
class LockFile {
public:
    enum class Follow { Links, NotLinks };
    // NotLinks refuses a lock file that is a symbolic link: in a folder others can write to,
    // a link planted there could hand the lock (and the holder's id) to another file.
    explicit LockFile(std::string path, mode_t mode = 0644, Follow follow = Follow::NotLinks);
    ~LockFile() { Unlock(); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    enum class Result {
        Acquired,    // held now (or held already)
        HeldByOther, // another open file holds it (TryLock only)
        CannotOpen,  // the file cannot be opened or made: Error() says why
        CannotLock   // the file is open but flock failed for another reason: Error() says why
    };

    // Takes the lock only when nobody holds it.
    Result TryLock();
    // Waits for the lock without a time limit.
    Result Lock();
    // Gives the lock back and closes the file. Unlocked explicitly rather than by closing
    // alone: a child forked meanwhile shares the open file and would keep the lock held.
    void Unlock();
    bool Held() const { return fd_.Valid(); }

    // Writes this process's id into the held file, for whoever finds the lock taken. Best
    // effort: the lock holds all the same when the note cannot be written.
    void WriteOwnPid();
    // The process id the holder wrote (0 when none can be read). The holder writes its id
    // right after taking the lock, so a reader that comes in between waits for it briefly.
    long ReadHolderPid() const;

    // errno of the last CannotOpen or CannotLock.
    int Error() const { return error_; }
    const std::string& Path() const { return path_; }

private:
    Result take(int operation);

    std::string path_;
    mode_t mode_;
    Follow follow_;
    FileDescriptor fd_;
    int error_ = 0;
};

} // namespace orva::platform
