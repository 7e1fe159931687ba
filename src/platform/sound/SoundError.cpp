/*
 * Gives SoundError its std::error_category, so an enumerator converts to std::error_code
 * implicitly and carries a readable message. make_error_code is found by argument-dependent
 * lookup.
 */
#include "platform/sound/SoundError.h"

#include <string>

namespace orva::platform {

namespace {

class Category : public std::error_category {
public:
    const char* name() const noexcept override { return "sound"; }

    std::string message(int value) const override
    {
        switch (static_cast<SoundError>(value)) {
        case SoundError::ServerUnreachable: return "the sound server is not reachable";
        case SoundError::DeviceGone: return "the sound server has no such device";
        case SoundError::Busy: return "the device is in use by another stream";
        case SoundError::FormatRefused: return "the sample format was refused";
        case SoundError::StreamLost: return "the sound server dropped the stream";
        case SoundError::WrongState: return "the stream is not in a state that allows this";
        case SoundError::NotOpen: return "the device is not open";
        case SoundError::InvalidArgument: return "an argument was out of range";
        case SoundError::OutOfMemory: return "out of memory";
        case SoundError::Unsupported: return "the operation is not supported";
        case SoundError::Other: return "the sound server reported an error";
        }
        // A value outside the enum, such as 0 or 99, falls through to a numbered message.
        return "unknown sound error " + std::to_string(value);
    }
};

} // namespace

const std::error_category& SoundErrorCategory()
{
    // There is one function-local instance, so every code made here compares equal by category
    // identity. Its initialisation is thread-safe.
    static const Category category;
    return category;
}

std::error_code make_error_code(SoundError error)
{
    return {static_cast<int>(error), SoundErrorCategory()};
}

} // namespace orva::platform
