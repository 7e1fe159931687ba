#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace orva::engine {

// A sidecar names a file that is not one of the program's recordings: it was damaged, copied
// or written by someone else, and whatever it names must not be deleted on its word.
class RecordingRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Deletes a recording the way the browser, the age rule and the free-space rule may: the
// sidecar names its audio file, and that file is deleted only when it lies directly in one of
// the recording folders (compared as folders, so a symlink or ".." on the way that leads
// elsewhere does not pass), is a plain file and has the sidecar's own name with a recording's
// extension (".wav", ".mp3", ".opus" or ".flac"). Otherwise RecordingRefused names the file and both stay.
// An audio file already gone, or an empty audio path, is no error. Under the file-access lock; throws
// std::system_error when the sidecar cannot be read or deleted, or the file not deleted.
void DeleteRecordingIn(const std::string& sidecarPath, const std::vector<std::string>& recordingFolders);

} // namespace orva::engine
