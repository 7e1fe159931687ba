#pragma once
#include "mixer/TMixerConnection.h"

#include <memory>
#include <vector>

namespace orva::mixer {

// The source lines of one destination, in source order; the list owns them.
class TMixerConnections {
public:
    void Add(std::unique_ptr<TMixerConnection> connection) { items_.push_back(std::move(connection)); }
    int Count() const { return static_cast<int>(items_.size()); }
    // nullptr at or beyond Count().
    const TMixerConnection* Item(int index) const;

private:
    std::vector<std::unique_ptr<TMixerConnection>> items_;
};

} // namespace orva::mixer
