#pragma once
#include "engine/EDirectSoundError.h"
#include "platform/sound/SoundResult.h"

#include <string>

namespace orva::engine {

// Every sound call of the capture layer goes through DSCheck: success returns, anything else
// is logged as "DirectSound call failed: " + code in upper-case hex + CR + the code's text,
// and raised as EDirectSoundError with that message and the code.
void DSCheck(platform::SoundResult result);

// The text of a sound result code; "Unrecognized error value." for codes not in the table.
const char* DirectSoundErrorText(platform::SoundResult result);

// The message DSCheck logs and raises for a failing code.
std::string DirectSoundFailureMessage(platform::SoundResult result);

} // namespace orva::engine
