#include "browser/playback/EDirectXError.h"

#include "engine/DSCheck.h"

namespace orva::browser {

// The playback side shows the same texts as the capture side for the same codes.
EDirectXError::EDirectXError(platform::SoundResult code)
    : std::runtime_error(engine::DirectSoundFailureMessage(code)), ErrorCode(static_cast<std::int32_t>(code))
{
}

void DXCheck(platform::SoundResult result)
{
    if (result != platform::DS_OK)
        throw EDirectXError(result);
}

} // namespace orva::browser
