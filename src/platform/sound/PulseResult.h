#pragma once
#include "platform/sound/SoundResult.h"

namespace orva::platform {

// Turns a PulseAudio error number into the result code the capture and playback layers know,
// so their error tables give the user a fitting text. formatContext: the error came from
// creating a stream, where "not supported" and "invalid" mean the sample format was refused.
SoundResult ResultFromPulseError(int paError, bool formatContext = false);

} // namespace orva::platform
