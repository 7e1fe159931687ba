/*
 * Stores the message in std::runtime_error so what() returns it, and keeps the code and the system
 * cause beside it.
 */
#include "compress/CompressionError.h"

namespace orva::compress {

CompressionError::CompressionError(const std::string& message, std::int32_t code, std::error_code cause)
    : std::runtime_error(message)
    , Code(code)
    , Cause(cause)
{
}

} // namespace orva::compress
