#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orva::compress {

// The failure of a codec WAV file: a fixed English message and a code. The writer always uses
// code -1; the compression worker shows the message to the user. A failure of the file rather
// than of the codec also carries the system's cause (a full or read-only disk, an I/O error),
// so the queue can tell a recording that must wait for the disk from one the codec refuses.
class CompressionError : public std::runtime_error {
public:
    explicit CompressionError(const std::string& message, std::int32_t code = -1, std::error_code cause = {});

    std::int32_t Code;
    std::error_code Cause;
};

} // namespace orva::compress
