/*
 * Maps PulseAudio error numbers to the DirectSound-style result codes, letting formatContext turn
 * "not supported" and "invalid" into a refused format.
 */
#include "platform/sound/PulseResult.h"

#include <pulse/def.h>
#include <pulse/error.h>

namespace orva::platform {

SoundResult ResultFromPulseError(int paError, bool formatContext)
{
    switch (paError) {
    case PA_OK:
        return DS_OK;
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_INVALIDSERVER:
    case PA_ERR_KILLED:
    case PA_ERR_NOENTITY:
    case PA_ERR_MODINITFAILED:
        return DSERR_NODRIVER;
    case PA_ERR_BUSY:
    case PA_ERR_EXIST:
        return DSERR_ALLOCATED;
    case PA_ERR_NOTSUPPORTED:
        // Outside stream creation these keep their general meaning.
        return formatContext ? DSERR_BADFORMAT : DSERR_UNSUPPORTED;
    case PA_ERR_INVALID:
        return formatContext ? DSERR_BADFORMAT : DSERR_INVALIDPARAM;
    default:
        return DSERR_GENERIC;
    }
}

} // namespace orva::platform
