#pragma once
#include <cstddef>
#include <cstdint>

namespace orva::fuzz {

// Plays an input through the browser's audio file reader (named with the given extension, as
// the recording would be) and, for WAV, through the compression's PCM reader and the crash
// repair of the header.
int RunAudioFile(const std::uint8_t* data, std::size_t size, const char* extension);

} // namespace orva::fuzz
