#pragma once
#include "platform/sound/SoundError.h"

namespace orva::platform {

// Turns a PulseAudio error number into the sound layer's error. formatContext: the error came from
// creating a stream, where "not supported" and "invalid" mean the sample format was refused.
std::error_code SoundErrorFromPulse(int paError, bool formatContext = false);

} // namespace orva::platform
