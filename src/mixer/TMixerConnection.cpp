/*
 * Wraps one source line: it copies the line's information and builds its controls from the device.
 */
#include "mixer/TMixerConnection.h"

namespace orva::mixer {

TMixerConnection::TMixerConnection(const platform::MixerLineInfo& line, platform::MixerDevice& device)
    : line_(line)
    , controls_(line.controls, device)
{
}

} // namespace orva::mixer
