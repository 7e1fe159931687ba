/*
 * Maps a PulseAudio error number onto the sound layer's error codes. PA_OK gives an empty code,
 * and any number not listed falls to SoundError::Other.
 */
#include "platform/sound/PulseError.h"

#include <pulse/def.h>
#include <pulse/error.h>

namespace orva::platform {

std::error_code SoundErrorFromPulse(int paError, bool formatContext)
{
    switch (paError) {
    case PA_OK: return {};
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_INVALIDSERVER:
    case PA_ERR_KILLED:
    case PA_ERR_MODINITFAILED: return SoundError::ServerUnreachable;
    case PA_ERR_NOENTITY: return SoundError::DeviceGone;
    case PA_ERR_BUSY:
    case PA_ERR_EXIST: return SoundError::Busy;
    // The same number reads differently by context: with formatContext, PA_ERR_NOTSUPPORTED gives
    // FormatRefused; without it, Unsupported.
    case PA_ERR_NOTSUPPORTED: return formatContext ? SoundError::FormatRefused : SoundError::Unsupported;
    case PA_ERR_INVALID: return formatContext ? SoundError::FormatRefused : SoundError::InvalidArgument;
    default: return SoundError::Other;
    }
}

} // namespace orva::platform
