#pragma once
#include "platform/sound/SoundResult.h"

#include <stdexcept>
#include <string>

namespace orva::engine {

// A sound call of the capture layer failed. The message is the one DSCheck logged; the
// result is the sound layer's code, so callers can tell a missing driver from a busy device.
class EDirectSoundError : public std::runtime_error {
public:
    EDirectSoundError(const std::string& message, platform::SoundResult result)
        : std::runtime_error(message), result_(result)
    {
    }
    platform::SoundResult Result() const { return result_; }

private:
    platform::SoundResult result_;
};

} // namespace orva::engine
