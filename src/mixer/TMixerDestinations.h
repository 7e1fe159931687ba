#pragma once
#include "mixer/TMixerDestination.h"

#include <memory>
#include <vector>

namespace orva::mixer {

// The destination lines of a mixer, in destination order; the list owns them. Empty while no
// mixer is open.
class TMixerDestinations {
public:
    void Add(std::unique_ptr<TMixerDestination> destination) { items_.push_back(std::move(destination)); }
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    // nullptr at or beyond Count().
    const TMixerDestination* Item(int index) const;

private:
    std::vector<std::unique_ptr<TMixerDestination>> items_;
};

} // namespace orva::mixer
