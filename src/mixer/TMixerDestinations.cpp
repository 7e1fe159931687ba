/*
 * Looks up a destination by index, returning nullptr for a negative index or one at or beyond
 * Count.
 */
#include "mixer/TMixerDestinations.h"

namespace orva::mixer {

const TMixerDestination* TMixerDestinations::Item(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return items_[static_cast<size_t>(index)].get();
}

} // namespace orva::mixer
