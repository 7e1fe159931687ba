#pragma once
#include "platform/sound/SoundServices.h"

#include <pulse/sample.h>

#include <cstdint>

namespace orva::platform {

// The PCM formats a stream may have: 8-bit (unsigned) or 16-bit (signed, little-endian), mono
// or stereo, 100 to 200000 frames a second. Anything else is refused with SoundError::FormatRefused.
bool ToSampleSpec(const PcmFormat& format, pa_sample_spec& out);

} // namespace orva::platform
