/*
 * Constructs the codec WAV failure, handing the message to std::runtime_error and storing the
 * code.
 */
#include "compress/EMakerError.h"

namespace orva::compress {

EMakerError::EMakerError(const std::string& message, std::int32_t code, std::error_code cause)
    : std::runtime_error(message)
    , Code(code)
    , Cause(cause)
{
}

} // namespace orva::compress
