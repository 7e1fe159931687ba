#pragma once
#include <string>

namespace orva::compress {

// Whether a compressed file holds at least one frame of audio that a decoder can read back.
// An encoder given nothing, or a file cut short, can leave something with a valid-looking
// header but no audio; such a file must never be presented as a finished recording.
bool HoldsDecodableAudio(const std::string& path);

// How many channels the file's audio has, as its own header says (whatever its name or the
// settings of the moment say); 0 when it cannot be read.
int AudioChannelsOf(const std::string& path);

} // namespace orva::compress
