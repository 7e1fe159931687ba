/*
 * Opens a recording's audio file for serving, from either a configured recording folder or the
 * archive folder, after checking the path's shape and extension. Both paths end in FromDescriptor.
 * It wraps the descriptor, keeps only regular files, and records the size and content type; the
 * extension alone sets the type.
 */
#include "web/RecordingAudio.h"

#include <algorithm>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::web {

namespace {

std::string StemOf(const std::string& name)
{
    const std::size_t dot = name.find_last_of('.');
    // "a.b.wav" gives "a.b"; a name without a dot is its own stem.
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool InRecordingFolder(int folderFd, const std::vector<std::string>& folders)
{
    struct stat here {};
    if (::fstat(folderFd, &here) != 0)
        return false;
    for (const std::string& folder : folders) {
        struct stat st {};
        // Compares device and inode, so any spelling of a configured folder matches the directory
        // that was actually opened.
        if (!folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == here.st_dev &&
            st.st_ino == here.st_ino)
            return true;
    }
    return false;
}

// The kinds of file a recording can be; anything else is not served.
const char* ContentTypeOf(const char* extension)
{
    static const struct {
        const char* extension;
        const char* type;
    } kinds[] = {{".wav", "audio/wav"}, {".mp3", "audio/mpeg"}, {".opus", "audio/ogg"}, {".flac", "audio/flac"}};
    for (const auto& k : kinds)
        if (strcasecmp(extension, k.extension) == 0)
            return k.type;
    return nullptr;
}

// Takes fd over; only a regular file is a recording.
std::unique_ptr<RecordingAudio> FromDescriptor(int fd, const char* contentType)
{
    auto audio = std::make_unique<RecordingAudio>();
    // Wrapped before the checks, so the descriptor handed over belongs to this wrapper on every
    // return from here.
    audio->fd = std::make_shared<platform::FileDescriptor>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    audio->size = st.st_size;
    audio->contentType = contentType;
    return audio;
}

} // namespace

std::unique_ptr<RecordingAudio> OpenRecordingAudio(const std::string& sidecarName, const std::string& audioPath,
                                                   const std::vector<std::string>& recordingFolders)
{
    const std::size_t slash = audioPath.find_last_of('/');
    if (audioPath.empty() || audioPath[0] != '/' || slash == std::string::npos)
        return nullptr;
    const std::string name = audioPath.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // The audio must share the sidecar's stem: sidecar "rec1.xml" accepts "/data/rec1.WAV" but not
    // "/data/rec2.wav".
    if (dot == std::string::npos || StemOf(name) != StemOf(sidecarName))
        return nullptr;
    const char* contentType = ContentTypeOf(name.c_str() + dot);
    if (!contentType)
        return nullptr;
    // Opened relative to the folder checked, never through a link, and never waiting: a FIFO
    // or a device put where a recording should be would hold the request (and the shutdown).
    platform::FileDescriptor folder(
        ::open(audioPath.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (!folder.Valid() || !InRecordingFolder(folder.Get(), recordingFolders))
        return nullptr;
    // The name is looked up through the folder descriptor checked above, so the file comes from
    // the very directory whose identity was compared.
    const int fd = ::openat(folder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    return FromDescriptor(fd, contentType);
}

std::unique_ptr<RecordingAudio> OpenArchivedAudio(const std::string& archiveFolder, const std::string& archivePath)
{
    if (archiveFolder.empty() || archiveFolder[0] != '/' || archivePath.empty() || archivePath[0] == '/')
        return nullptr;
    for (std::size_t at = 0; at <= archivePath.size();) {
        // Every '/'-separated part is checked, the last one included, because at passes the end
        // only after it; "a//b.wav", "a/../b.wav" and a trailing slash each give an empty or dot
        // part.
        const std::size_t end = std::min(archivePath.find('/', at), archivePath.size());
        const std::string part = archivePath.substr(at, end - at);
        if (part.empty() || part == "." || part == "..")
            return nullptr;
        at = end + 1;
    }
    const std::size_t dot = archivePath.find_last_of('.');
    const std::size_t slash = archivePath.find_last_of('/');
    // A dot before the last slash belongs to a folder name, so "x.d/file" has no extension.
    const char* contentType = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                  ? nullptr
                                  : ContentTypeOf(archivePath.c_str() + dot);
    if (!contentType)
        return nullptr;
    // A slash is added only when the folder lacks one.
    const std::string path = (archiveFolder.back() == '/' ? archiveFolder : archiveFolder + "/") + archivePath;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    return FromDescriptor(fd, contentType);
}

} // namespace orva::web
