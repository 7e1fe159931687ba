#pragma once
#include <system_error>

namespace orva::platform {

// What a sound call can report, in the terms of the sound server. A call answers an empty
// std::error_code on success and one of these otherwise.
enum class SoundError {
    ServerUnreachable = 1, // no server, or the connection to it went away
    DeviceGone,            // the server has no source or sink of that name
    Busy,                  // the device is held by another stream
    FormatRefused,         // the server or the device refused the sample format
    StreamLost,            // the server dropped a playback stream; it has to be made anew
    WrongState,            // not possible in the stream's state (or from the server's own thread)
    NotOpen,               // the device was released and not opened again
    InvalidArgument,
    OutOfMemory,
    Unsupported,
    Other,
};

const std::error_category& SoundErrorCategory();

std::error_code make_error_code(SoundError error);

} // namespace orva::platform

template <>
struct std::is_error_code_enum<orva::platform::SoundError> : std::true_type {
};
