#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace orva::compress {

// The failure of a codec WAV file: a fixed English message and a code. The writer always uses
// code -1; the compression worker shows the message to the user.
class EMakerError : public std::runtime_error {
public:
    explicit EMakerError(const std::string& message, std::int32_t code = -1);

    std::int32_t Code;
};

} // namespace orva::compress
