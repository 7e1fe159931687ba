/*
 * Tries the data folder's lock file through platform::LockFile and turns its outcome into three
 * results, keeping the holder's process id or the error text that HeldMessage and Problem report
 * afterwards.
 */
#include "shell/DataFolderLock.h"

#include <cstring>

namespace orva::shell {

namespace {

std::string withSlash(std::string folder)
{
    // An empty folder stays empty, so the lock path is then the bare file name.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

DataFolderLock::DataFolderLock(std::string folder)
    : folder_(withSlash(std::move(folder)))
    , lock_(folder_ + kFileName, 0644)
{
}

DataFolderLock::Result DataFolderLock::TryAcquire()
{
    if (lock_.Held())
        return Result::Acquired;
    switch (lock_.TryLock()) {
    // Only the winner writes its process id, so a loser reads the holder's.
    case platform::LockFile::Result::Acquired: lock_.WriteOwnPid(); return Result::Acquired;
    case platform::LockFile::Result::HeldByOther: holder_ = lock_.ReadHolderPid(); return Result::HeldByOther;
    case platform::LockFile::Result::CannotOpen:
    case platform::LockFile::Result::CannotLock: break;
    }
    problem_ = lock_.Path() + ": " + std::strerror(lock_.Error());
    return Result::Unavailable;
}

std::string DataFolderLock::HeldMessage() const
{
    const std::string who = holder_ > 0 ? "process " + std::to_string(holder_) : "another process";
    return "ORVA is already running with this data folder (" + who + "): " + folder_;
}

} // namespace orva::shell
