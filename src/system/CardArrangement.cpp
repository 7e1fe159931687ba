#include "system/CardArrangement.h"

#include <algorithm>

namespace orva::system {

std::vector<int> ArrangeCards(const config::DeviceList& found,
                              const std::array<std::string, config::kMaxChannels>& saved)
{
    const int foundCount = std::clamp(found.Count, 0, config::kMaxCards);
    int kept = 0; // indices up to the last one saved with an id keep their places
    for (int k = 0; k < config::kMaxCards; ++k)
        if (!saved[k].empty())
            kept = k + 1;
    std::vector<int> arranged(static_cast<size_t>(kept), 0);
    std::vector<bool> claimed(static_cast<size_t>(std::max(foundCount, 1)), false);
    for (int k = 0; k < kept; ++k) {
        for (int slot = 1; slot < foundCount && !saved[k].empty(); ++slot) {
            if (!claimed[slot] && found.ids[slot] == saved[k]) {
                arranged[k] = slot;
                claimed[slot] = true;
                break;
            }
        }
    }
    int k = 0;
    for (int slot = 1; slot < foundCount; ++slot) {
        if (claimed[slot])
            continue;
        while (k < kept && (!saved[k].empty() || arranged[k] != 0))
            ++k;
        if (k < kept)
            arranged[k] = slot;
        else if (static_cast<int>(arranged.size()) < config::kMaxCards)
            arranged.push_back(slot);
        claimed[slot] = true;
    }
    // An index saved without an id that no device filled has nothing to wait for.
    while (!arranged.empty() && arranged.back() == 0 && saved[arranged.size() - 1].empty())
        arranged.pop_back();
    return arranged;
}

} // namespace orva::system
