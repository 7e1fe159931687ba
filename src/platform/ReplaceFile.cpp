/*
 * Replaces a file's content through a uniquely named temporary file beside it: write, flush,
 * close, rename over the target, then flush the folder. A failure before the rename unlinks the
 * temporary file and throws with the errno of the step that failed.
 */
#include "platform/ReplaceFile.h"

#include "platform/FileDescriptor.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace orva::platform {

namespace {

[[noreturn]] void fail(int error, const std::string& path)
{
    throw std::system_error(error, std::generic_category(), "Cannot create file \"" + path + "\"");
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name no other writer in this or another process uses at the same moment.
FileDescriptor createTemporary(const std::string& path, mode_t mode, std::string& tempPath)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The pid separates processes and the shared counter separates calls, as in "x.ini.~412.0"
        // then "x.ini.~412.1"; O_EXCL makes an existing name fail with EEXIST instead of being
        // reused.
        tempPath = path + ".~" + std::to_string(::getpid()) + "." + std::to_string(counter++);
        FileDescriptor fd(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        // Only a name collision is retried; any other error returns the invalid descriptor with
        // errno still set for the caller.
        if (fd.Valid() || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return FileDescriptor();
}

bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than asked, so the rest is sent from done on.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Makes the rename itself durable. A folder that cannot be opened or flushed (some file
// systems refuse) does not undo a replacement that has already happened.
void syncFolder(const std::string& folder)
{
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid())
        ::fsync(fd.Get());
}

} // namespace

void ReplaceFileContents(const std::string& path, const std::string& data, mode_t mode)
{
    std::string tempPath;
    FileDescriptor fd = createTemporary(path, mode, tempPath);
    if (!fd.Valid())
        fail(errno, path);
    if (!writeAll(fd.Get(), data) || ::fsync(fd.Get()) != 0) {
        // Saved first, because Close and unlink may change errno before fail reads it.
        const int error = errno;
        fd.Close();
        ::unlink(tempPath.c_str());
        fail(error, path);
    }
    // A failed Close counts as a failed write; the rename replaces the target's name in one step.
    if (!fd.Close() || ::rename(tempPath.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempPath.c_str());
        fail(error, path);
    }
    syncFolder(folderOf(path));
}

} // namespace orva::platform
