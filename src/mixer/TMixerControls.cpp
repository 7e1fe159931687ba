/*
 * Copies a line's control list and reads each selector's items from the device once, at
 * construction, so later lookups by index need no device call.
 */
#include "mixer/TMixerControls.h"

namespace orva::mixer {

bool IsListControl(const platform::MixerControlInfo& control)
{
    return control.kind == platform::MixerControlKind::SingleSelect ||
           control.kind == platform::MixerControlKind::MultiSelect;
}

TMixerControls::TMixerControls(const std::vector<platform::MixerControlInfo>& controls, platform::MixerDevice& device)
    : controls_(controls)
    , items_(controls.size())
{
    for (size_t i = 0; i < controls_.size(); ++i) {
        if (!IsListControl(controls_[i]))
            continue;
        std::vector<platform::MixerSelectorItem> items;
        if (device.GetSelectorItems(controls_[i].id, items))
            items_[i] = std::move(items);
    }
}

const platform::MixerControlInfo* TMixerControls::Item(int index) const
{
    // Negative indexes are rejected as well as those at or beyond Count.
    if (index < 0 || index >= Count())
        return nullptr;
    return &controls_[static_cast<size_t>(index)];
}

const std::vector<platform::MixerSelectorItem>* TMixerControls::SelectorItems(int index) const
{
    if (index < 0 || index >= Count() || !items_[static_cast<size_t>(index)])
        return nullptr;
    return &*items_[static_cast<size_t>(index)];
}

} // namespace orva::mixer
