#pragma once
#include <string>

namespace orva::archive {

// How many channels the audio file holds, read from its own header: WAV, MP3, Ogg Opus or
// FLAC, whatever its name says. 0 when the file cannot be read or is none of those. The
// sidecar's format block is the settings' format of the moment, which a stereo channel
// does not follow, so the catalogue asks the file.
int AudioFileChannels(const std::string& path);

} // namespace orva::archive
