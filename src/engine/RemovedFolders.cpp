/*
 * Keeps recordings going when their folder disappears. Ensure remakes a missing folder tree and
 * logs it. Watch opens a folder that Linked can later test for a zero link count. RestoreIfRemoved
 * takes an open recording whose folder is gone, makes the folder again, copies the unlinked file's
 * contents to a new file at the same path and swaps that descriptor in, so writing goes on where
 * it stopped.
 */
#include "engine/RemovedFolders.h"

#include "common/AppFolders.h"
#include "common/EventLog.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orva::engine {

namespace {

// Copies the whole of from into to by offset, leaving both offsets alone.
void CopyContents(int from, int to, const std::string& path)
{
    char buffer[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "Cannot read back the recording " + path);
        if (n == 0)
            return;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::pwrite(to, buffer + done, static_cast<std::size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR)
                continue;
            // A write of zero bytes is taken as a full disk (ENOSPC), so the loop cannot spin
            // forever.
            if (w <= 0)
                throw std::system_error(w < 0 ? errno : ENOSPC, std::generic_category(),
                                        "Cannot write the recording " + path);
            done += w;
        }
        at += n;
    }
}

} // namespace

bool RemovedFolders::Ensure(const std::string& folder, const std::string& what)
{
    if (folder.empty() || platform::PathExists(folder))
        return true;
    if (!common::EnsureFolderTree(folder, 0755))
        return false;
    common::WriteLog(what + " was missing and was made again: " + folder);
    return true;
}

std::string RemovedFolders::FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // No slash, or only the root's, gives an empty string: "a.wav" and "/a.wav" give "", while
    // "/rec/a.wav" gives "/rec".
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

platform::FileDescriptor RemovedFolders::Watch(const std::string& folder)
{
    return platform::FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

bool RemovedFolders::Linked(const platform::FileDescriptor& fd)
{
    struct stat st {};
    // An invalid descriptor or a failed fstat counts as linked, so nothing is restored in doubt;
    // only a link count of 0 means it was removed while open.
    return !fd.Valid() || ::fstat(fd.Get(), &st) != 0 || st.st_nlink > 0;
}

bool RemovedFolders::RestoreIfRemoved(platform::FileDescriptor& fd, const std::string& path)
{
    if (Linked(fd))
        return false;
    const std::string folder = FolderOf(path);
    // Only a vanished folder is remade: a file unlinked from a folder that still exists is left as
    // it is.
    if (folder.empty() || platform::PathExists(folder))
        return false;
    if (!common::EnsureFolderTree(folder, 0755))
        throw std::system_error(errno, std::generic_category(), "Cannot make the recording folder again " + folder);
    platform::FileDescriptor copy(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!copy.Valid())
        throw std::system_error(errno, std::generic_category(), "Cannot create the recording " + path);
    // A failed copy removes the partial file before the error goes on.
    try {
        CopyContents(fd.Get(), copy.Get(), path);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    // The new file gets the old descriptor's offset, so later writes continue at the same place.
    const off_t offset = ::lseek(fd.Get(), 0, SEEK_CUR);
    ::lseek(copy.Get(), offset, SEEK_SET);
    fd = std::move(copy);
    common::WriteLog("The recording folder was removed: " + folder +
                     ". It was made again with the audio recorded so far, and the recording goes on in " + path);
    return true;
}

} // namespace orva::engine
