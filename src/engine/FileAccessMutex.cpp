/*
 * Implements a two-layer lock: an in-process std::mutex, then an advisory lock on a lock file
 * opened afresh in the current data folder for each holding. lock and try_lock take the mutex
 * first. They keep it past their return only once the file lock is acquired. On any failure they
 * drop the file and let the unique_lock give the mutex back. unlock undoes both layers in reverse
 * order.
 */
#include "engine/FileAccessMutex.h"

#include <system_error>

namespace orva::engine {

FileAccessMutex::FileAccessMutex(std::string folder) : folder_(std::move(folder))
{
}

// A function-local static, built on the first call with an empty folder, so lock throws until
// SetFolder gives one.
FileAccessMutex& FileAccessMutex::Shared()
{
    static FileAccessMutex instance;
    return instance;
}

void FileAccessMutex::SetFolder(std::string folder)
{
    std::lock_guard guard(folderMutex_);
    folder_ = std::move(folder);
}

std::string FileAccessMutex::Folder() const
{
    std::lock_guard guard(folderMutex_);
    return folder_;
}

platform::LockFile& FileAccessMutex::newLockFile()
{
    const std::string folder = Folder();
    // An unset data folder would put the lock file in the root folder.
    if (folder.empty())
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "The data folder for the file access lock is not set");
    return held_.emplace(folder + "/" + kLockFileName, 0666, platform::LockFile::Follow::Links);
}

void FileAccessMutex::lock()
{
    std::unique_lock guard(mutex_);
    platform::LockFile& file = newLockFile();
    const auto result = file.Lock();
    if (result != platform::LockFile::Result::Acquired) {
        const int error = file.Error();
        const std::string what = result == platform::LockFile::Result::CannotOpen
                                     ? "Cannot open the file access lock " + file.Path()
                                     : std::string("Cannot take the file access lock");
        held_.reset();
        throw std::system_error(error, std::generic_category(), what);
    }
    // Leaves mutex_ locked past the return; only unlock frees it.
    guard.release();
}

bool FileAccessMutex::try_lock()
{
    std::unique_lock guard(mutex_, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    platform::LockFile& file = newLockFile();
    const auto result = file.TryLock();
    if (result == platform::LockFile::Result::CannotOpen) {
        const int error = file.Error();
        const std::string what = "Cannot open the file access lock " + file.Path();
        held_.reset();
        throw std::system_error(error, std::generic_category(), what);
    }
    // Any other result means another holder has the file, so this is a plain refusal rather than
    // an error.
    if (result != platform::LockFile::Result::Acquired) {
        held_.reset();
        return false;
    }
    guard.release();
    return true;
}

void FileAccessMutex::unlock()
{
    // The file goes before the mutex: once mutex_ is free, the next holder emplaces into held_,
    // which would destroy this file while it is still locked.
    held_.reset();
    mutex_.unlock();
}

} // namespace orva::engine
