#pragma once
#include "platform/FileDescriptor.h"

#include <string>

namespace orva::engine {

// A recorder runs for weeks, and meanwhile someone may remove the folder it records into, or
// the data folder with the sidecars (a clean-up script, a careless rm -r). The recording file
// open at that moment lives on only in its open descriptor and would vanish at its close, and
// every file after it would fail to open. These helpers let the writer notice it, make the
// folder again and carry on, with one log line saying what happened.
class RemovedFolders {
public:
    // Makes a missing folder again; logs "<what> was missing and was made again: <folder>".
    // False when it is missing and cannot be made (the caller's own error then says why).
    static bool Ensure(const std::string& folder, const std::string& what);

    // When the file open in fd was unlinked together with its folder, makes the folder again,
    // copies what the file holds into a new file at path and puts that file's descriptor in
    // fd, at the same offset, so that writing goes on where it was. Returns true when it did.
    // A file deleted on its own, its folder still there, was deleted on purpose (the cleanup
    // or the user) and is left gone. Throws std::system_error when the copy fails; fd then
    // still holds the old file.
    static bool RestoreIfRemoved(platform::FileDescriptor& fd, const std::string& path);

    // A handle on the folder a path names now, to tell later whether that very folder was
    // removed (Linked is then false), even when one of the same name has been made since.
    // Invalid when there is none.
    static platform::FileDescriptor Watch(const std::string& folder);

    // The folder part of a path ("" for a bare name).
    static std::string FolderOf(const std::string& path);

    // Whether the file or folder open in fd still has a name on the disk (true for an invalid
    // fd: nothing is known to be lost).
    static bool Linked(const platform::FileDescriptor& fd);
};

} // namespace orva::engine
