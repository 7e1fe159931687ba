/*
 * Builds the exception raised for failed sound calls, its text prefixed with the device, and a
 * helper that throws it on failure.
 */
#include "platform/sound/SoundFailure.h"

namespace orva::platform {

namespace {

std::string subject(const std::string& device)
{
    // For example, device "hw0" gives "Sound device hw0", and an empty device gives "Sound
    // devices".
    return device.empty() ? std::string("Sound devices") : "Sound device " + device;
}

} // namespace

SoundFailure::SoundFailure(std::error_code code, const std::string& device)
    : std::system_error(code, subject(device))
    , device_(device)
{
}

std::string SoundDeviceName(const std::string& id)
{
    return id.empty() ? std::string("default") : id;
}

void CheckSound(std::error_code result, const std::string& device, void (*report)(const std::string&))
{
    if (!result)
        return;
    SoundFailure failure(result, device);
    // The text is passed to report before the throw.
    if (report)
        report(failure.what());
    throw failure;
}

} // namespace orva::platform
