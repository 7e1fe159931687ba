#include "compress/EMakerError.h"

namespace orva::compress {

EMakerError::EMakerError(const std::string& message, std::int32_t code) : std::runtime_error(message), Code(code) {}

} // namespace orva::compress
