#include "engine/RecordingDeletion.h"

#include "engine/FileAccessMutex.h"
#include "engine/Sidecar.h"
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orva::engine {

namespace {

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stemOf(const std::string& name)
{
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool hasRecordingExtension(const std::string& name)
{
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    const char* ext = name.c_str() + dot;
    for (const char* known : {".wav", ".mp3", ".opus", ".flac"})
        if (strcasecmp(ext, known) == 0)
            return true;
    return false;
}

[[noreturn]] void refuse(const std::string& audioPath)
{
    throw RecordingRefused(audioPath + " is not a recording file in the recording folders");
}

[[noreturn]] void fail(const std::string& what, const std::string& path)
{
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

// The folder is compared by what it is, not by how it is spelled: the same device and inode
// as one of the recording folders (each followed through its own symlinks).
bool isRecordingFolder(int folderFd, const std::vector<std::string>& recordingFolders)
{
    struct stat here {};
    if (::fstat(folderFd, &here) != 0)
        return false;
    for (const std::string& folder : recordingFolders) {
        struct stat st {};
        if (!folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == here.st_dev &&
            st.st_ino == here.st_ino)
            return true;
    }
    return false;
}

} // namespace

void DeleteRecordingIn(const std::string& sidecarPath, const std::vector<std::string>& recordingFolders)
{
    std::lock_guard lock(FileAccessMutex::Shared());
    const std::string audioPath = ReadSidecarLocked(sidecarPath).audioPath;
    if (audioPath.empty()) {
        // It names no file: only the sidecar goes.
        if (::unlink(sidecarPath.c_str()) != 0)
            fail("Cannot delete the sidecar", sidecarPath);
        return;
    }
    const std::string name = nameOf(audioPath);
    if (audioPath[0] != '/' || !hasRecordingExtension(name) || stemOf(name) != stemOf(nameOf(sidecarPath)))
        refuse(audioPath);
    // The file is later deleted relative to the folder checked here, so a folder swapped for
    // a symlink in between changes nothing.
    const std::string folder = audioPath.substr(0, audioPath.size() - name.size());
    platform::FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bool audioGone = false;
    if (!folderFd.Valid()) {
        if (errno != ENOENT)
            refuse(audioPath);
        audioGone = true; // no folder, no file: only the sidecar is left
    } else {
        if (!isRecordingFolder(folderFd.Get(), recordingFolders))
            refuse(audioPath);
        struct stat st {};
        if (::fstatat(folderFd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                fail("Cannot delete the recording", audioPath);
            audioGone = true;
        } else if (!S_ISREG(st.st_mode)) {
            refuse(audioPath);
        }
    }
    if (::unlink(sidecarPath.c_str()) != 0)
        fail("Cannot delete the sidecar", sidecarPath);
    if (!audioGone && ::unlinkat(folderFd.Get(), name.c_str(), 0) != 0 && errno != ENOENT)
        fail("Cannot delete the recording", audioPath);
}

} // namespace orva::engine
