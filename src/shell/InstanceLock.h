#pragma once
#include "platform/LockFile.h"

#include <memory>
#include <string>

namespace orva::shell {

// Only one ORVA runs per data folder: the first start holds an advisory lock on a file in the
// user's runtime folder for its whole life. The file is named after the data folder, so one
// user can run recorders on several data folders side by side, and a second start on the same
// one finds the running one (and its window's socket). The kernel drops the lock when the
// process ends, however it ends, so a crash never leaves a stale lock behind.
class InstanceLock {
public:
    explicit InstanceLock(const std::string& dataFolder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Result { Acquired, HeldByOther, Unavailable };

    // Unavailable means the lock file could not be made (an unwritable or unsafe runtime
    // folder): the caller goes on without single-instance protection rather than refusing to
    // record.
    Result TryAcquire();
    bool Held() const { return lock_ && lock_->Held(); }

    // $XDG_RUNTIME_DIR, or ${TMPDIR:-/tmp}/orva-<uid> when that is not set. The fallback is
    // made 0700 and used only when it is a real folder of this user that nobody else can
    // enter; otherwise the result is empty, because a folder that another user made there
    // first could hand our lock and socket to that user.
    static std::string RuntimeFolder();
    // Where the running instance of this data folder listens for "show your window" (empty
    // without a runtime folder).
    std::string ServerName() const;

private:
    std::string name_;                         // "ORVA-" and the data folder's key
    std::unique_ptr<platform::LockFile> lock_; // made on the first TryAcquire that finds a folder
};

} // namespace orva::shell
