#pragma once
#include "platform/FileDescriptor.h"

#include <memory>
#include <string>
#include <vector>

namespace orva::web {

// A recording's audio file opened for reading, when the sidecar's path names a file of the
// sidecar's own name (.wav, .mp3, .opus or .flac) in one of the recording folders; a sidecar that points
// anywhere else opens nothing.
struct RecordingAudio {
    std::shared_ptr<platform::FileDescriptor> fd; // closes when the last reader lets go
    long long size = 0;
    const char* contentType = "audio/wav";
};

std::unique_ptr<RecordingAudio> OpenRecordingAudio(const std::string& sidecarName, const std::string& audioPath,
                                                   const std::vector<std::string>& recordingFolders);

// An archived recording's audio file: archivePath (from the catalogue, which every recorder
// writes to) is taken only as plain folder names below archiveFolder, never "..", "." or a link
// at its end, and only for the kinds of file a recording can be.
std::unique_ptr<RecordingAudio> OpenArchivedAudio(const std::string& archiveFolder, const std::string& archivePath);

} // namespace orva::web
