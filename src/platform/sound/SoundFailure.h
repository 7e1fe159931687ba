#pragma once
#include "platform/sound/SoundError.h"

#include <string>
#include <system_error>

namespace orva::platform {

// A sound call of capture, playback or the source controls failed. The text names the device
// and what happened: "Sound device <name>: the sound server is not reachable"; a failure that
// concerns no single device (listing them) reads "Sound devices: ...".
class SoundFailure : public std::system_error {
public:
    SoundFailure(std::error_code code, const std::string& device);
    const std::string& Device() const { return device_; }

private:
    std::string device_;
};

// The name a device goes by in those texts: its id, or "default" for the system's default
// device (id "").
std::string SoundDeviceName(const std::string& id);

// Success returns; anything else raises SoundFailure for device. report, when given, gets the
// failure's text first (the capture side writes it to the event log). Allocates only on failure.
void CheckSound(std::error_code result, const std::string& device, void (*report)(const std::string&) = nullptr);

} // namespace orva::platform
