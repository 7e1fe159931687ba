#pragma once
#include <string>

namespace orva::shell {

// Only one ORVA runs per user: the first start holds an advisory lock on a file in the user's
// runtime folder for its whole life. The kernel drops the lock when the process ends, however
// it ends, so a crash never leaves a stale lock behind.
class InstanceLock {
public:
    InstanceLock();
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Result { Acquired, HeldByOther, Unavailable };

    // Unavailable means the lock file could not be made (an unwritable runtime folder): the
    // caller goes on without single-instance protection rather than refusing to record.
    Result TryAcquire();
    bool Held() const { return fd_ >= 0; }

    // $XDG_RUNTIME_DIR, or /tmp/orva-<uid> (created 0700) when that is not set.
    static std::string RuntimeFolder();
    // Where the running instance listens for "show your window".
    static std::string ServerName();

private:
    int fd_ = -1;
};

} // namespace orva::shell
