#pragma once
#include "platform/sound/SoundServices.h"

#include <optional>
#include <vector>

namespace orva::mixer {

// The controls of one mixer line, in the driver's order. A selector's items (which source line
// each entry selects) are read together with the tree, so choosing or checking a recording
// source later costs no allocation, not even from the capture thread's gain control.
class TMixerControls {
public:
    TMixerControls() = default;
    TMixerControls(const std::vector<platform::MixerControlInfo>& controls, platform::MixerDevice& device);

    int Count() const { return static_cast<int>(controls_.size()); }
    // nullptr at or beyond Count().
    const platform::MixerControlInfo* Item(int index) const;
    // The items of the selector at index; nullptr when it is no selector or they could not be read.
    const std::vector<platform::MixerSelectorItem>* SelectorItems(int index) const;

private:
    std::vector<platform::MixerControlInfo> controls_;
    std::vector<std::optional<std::vector<platform::MixerSelectorItem>>> items_;
};

// True for the selector kinds (single and multiple choice).
bool IsListControl(const platform::MixerControlInfo& control);

} // namespace orva::mixer
