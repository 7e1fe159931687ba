/*
 * Turns sound-layer result codes into the messages users see. A fixed table gives the text for
 * each known code, with a fallback text for any other code. DirectSoundFailureMessage puts the
 * code in hexadecimal ahead of that text. DSCheck returns quietly on DS_OK; for any other code it
 * writes the message to the event log and throws EDirectSoundError, which carries both the message
 * and the code. Because the log is written before the throw, a failure appears in the log even
 * when a caller catches the exception.
 */
#include "engine/DSCheck.h"

#include "common/EventLog.h"

#include <cstdio>

namespace orva::engine {

namespace {

// Pairs one result code with its fixed text.
struct ResultText {
    platform::SoundResult result;
    const char* text;
};

// The texts the user sees for the codes the sound layer reports. "occured" is the wording
// users and support notes have always had in their logs.
constexpr ResultText kResultTexts[] = {
    {platform::DSERR_UNSUPPORTED, "The function called is not supported at this time"},
    {platform::DSERR_GENERIC, "An undetermined error occured inside the DSound subsystem"},
    {platform::DSERR_NOAGGREGATION, "This object does not support aggregation"},
    {platform::DSERR_OUTOFMEMORY,
     "The DSound subsystem couldn't allocate sufficient memory to complete the caller's request."},
    {platform::DSERR_INVALIDPARAM, "An invalid parameter was passed to the returning function."},
    {platform::DSERR_ALLOCATED,
     "The call failed because resources (such as a priority level) were already being used by another caller."},
    {platform::DSERR_CONTROLUNAVAIL, "The control (vol,pan,etc.) requested by the caller is not available."},
    {platform::DSERR_INVALIDCALL, "This call is not valid for the current state of this object"},
    {platform::DSERR_PRIOLEVELNEEDED,
     "The caller does not have the priority level required for the function to succeed."},
    {platform::DSERR_BADFORMAT, "The specified WAVE format is not supported"},
    {platform::DSERR_NODRIVER, "No sound driver is available for use"},
    {platform::DSERR_ALREADYINITIALIZED, "This object is already initialized"},
    {platform::DSERR_BUFFERLOST, "The buffer memory has been lost, and must be Restored."},
    {platform::DSERR_OTHERAPPHASPRIO,
     "Another app has a higher priority level, preventing this call from succeeding."},
    {platform::DSERR_UNINITIALIZED,
     "The Initialize() member on the Direct Sound Object has not been called or called successfully "
     "before calls to other members."},
};

} // namespace

const char* DirectSoundErrorText(platform::SoundResult result)
{
    // The table is searched in order, and the first entry with an equal code supplies the text.
    for (const ResultText& entry : kResultTexts)
        if (entry.result == result)
            return entry.text;
    return "Unrecognized error value.";
}

std::string DirectSoundFailureMessage(platform::SoundResult result)
{
    char hex[16];
    // The code is printed as unsigned uppercase hexadecimal with no prefix, so 255 gives "FF".
    // Sixteen bytes leave room for a 32-bit value's eight digits and the terminator.
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(result));
    // A lone carriage return separates the code from the text.
    return std::string("DirectSound call failed: ") + hex + "\r" + DirectSoundErrorText(result);
}

void DSCheck(platform::SoundResult result)
{
    if (result == platform::DS_OK)
        return;
    const std::string message = DirectSoundFailureMessage(result);
    // The message is logged here, before the throw, so a caller that catches the exception cannot
    // keep it out of the log.
    common::WriteLog(message);
    throw EDirectSoundError(message, result);
}

} // namespace orva::engine
