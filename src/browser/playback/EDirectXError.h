#pragma once
#include "platform/sound/SoundResult.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orva::browser {

// A failing call of the playback sound layer: "DirectSound call failed: <CODE>" CR and the
// code's text, with the code kept.
class EDirectXError : public std::runtime_error {
public:
    explicit EDirectXError(platform::SoundResult code);
    std::int32_t ErrorCode;
};

// Raises EDirectXError for anything but success.
void DXCheck(platform::SoundResult result);

} // namespace orva::browser
