/*
 * Builds a destination: a copy of its line, its controls read from the device, and one connection
 * per source in the order listed.
 */
#include "mixer/TMixerDestination.h"

namespace orva::mixer {

TMixerDestination::TMixerDestination(const platform::MixerDestinationInfo& info, platform::MixerDevice& device)
    : line_(info.line)
    , controls_(info.line.controls, device)
{
    for (const platform::MixerLineInfo& source : info.sources)
        connections_.Add(std::make_unique<TMixerConnection>(source, device));
}

} // namespace orva::mixer
