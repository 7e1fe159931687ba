/*
 * Keeps the values of every control of a fixed line tree in a map keyed by control id, filled once
 * from the tree at construction. Test calls throw on a bad id, while device calls answer false.
 * Writes of both kinds only raise a pending flag. DeliverNotifications later gathers the raised
 * line and control flags under mutex_, then runs the attached devices' callbacks under
 * devicesMutex_. Keeping the two locks apart lets a callback read the mixer again while reports
 * are being delivered.
 */
#include "platform/sound/VirtualMixer.h"

#include "platform/sound/VirtualMixerDevice.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace orva::platform {

VirtualMixer::VirtualMixer(std::vector<MixerDestinationInfo> tree, std::string productName)
    : tree_(std::move(tree))
    , productName_(std::move(productName))
{
    // Destinations and their sources share one id space for controls, so a control id met a second
    // time anywhere in the tree makes construction throw.
    for (const MixerDestinationInfo& d : tree_) {
        addLine(d.line);
        for (const MixerLineInfo& s : d.sources)
            addLine(s);
    }
}

void VirtualMixer::addLine(const MixerLineInfo& line)
{
    // Every line starts unreported; a repeated line id only resets its flag.
    pendingLines_[line.lineId] = false;
    for (const MixerControlInfo& c : line.controls) {
        // The value count is channels times items, each at least 1: a non-uniform selector with
        // three items on a stereo line holds 2 * 3 = 6 values, all starting at 0.
        const size_t channels = c.uniform ? 1 : static_cast<size_t>(std::max(1, line.channels));
        const size_t items = static_cast<size_t>(std::max(1, c.items));
        if (controls_.count(c.id))
            throw std::invalid_argument("Virtual mixer: control " + std::to_string(c.id) + " appears twice");
        controls_[c.id].values.assign(channels * items, 0);
    }
}

VirtualMixer::Control& VirtualMixer::control(std::uint32_t controlId)
{
    auto it = controls_.find(controlId);
    if (it == controls_.end())
        throw std::invalid_argument("Virtual mixer: no control " + std::to_string(controlId));
    return it->second;
}

const VirtualMixer::Control& VirtualMixer::control(std::uint32_t controlId) const
{
    return const_cast<VirtualMixer*>(this)->control(controlId);
}

void VirtualMixer::SetValues(std::uint32_t controlId, const std::vector<std::int32_t>& values)
{
    std::lock_guard lock(mutex_);
    Control& c = control(controlId);
    if (values.size() != c.values.size())
        throw std::invalid_argument("Virtual mixer: control " + std::to_string(controlId) + " holds " +
                                    std::to_string(c.values.size()) + " values");
    c.values = values;
    // Raises a report like a device write but leaves writes alone, so Writes counts device writes
    // only.
    c.pending = true;
}

std::vector<std::int32_t> VirtualMixer::Values(std::uint32_t controlId) const
{
    std::lock_guard lock(mutex_);
    return control(controlId).values;
}

void VirtualMixer::SetSelectorItems(std::uint32_t controlId, std::vector<MixerSelectorItem> items)
{
    std::lock_guard lock(mutex_);
    Control& c = control(controlId);
    c.items = std::move(items);
    c.hasItems = true;
}

void VirtualMixer::SetReadFailure(std::uint32_t controlId, bool fail)
{
    std::lock_guard lock(mutex_);
    control(controlId).failReads = fail;
}

int VirtualMixer::Writes(std::uint32_t controlId) const
{
    std::lock_guard lock(mutex_);
    return control(controlId).writes;
}

int VirtualMixer::TotalWrites() const
{
    std::lock_guard lock(mutex_);
    int total = 0;
    for (const auto& [id, c] : controls_)
        total += c.writes;
    return total;
}

void VirtualMixer::ReportLineChange(std::uint32_t lineId)
{
    std::lock_guard lock(mutex_);
    // operator[] also adds a line id the tree never had, which is then reported too.
    pendingLines_[lineId] = true;
}

bool VirtualMixer::GetControlValues(std::uint32_t controlId, std::vector<std::int32_t>& values) const
{
    std::lock_guard lock(mutex_);
    auto it = controls_.find(controlId);
    // A read failure set by SetReadFailure fails reads only; SetControlValues still accepts
    // writes.
    if (it == controls_.end() || it->second.failReads)
        return false;
    values.assign(it->second.values.begin(), it->second.values.end());
    return true;
}

bool VirtualMixer::SetControlValues(std::uint32_t controlId, const std::vector<std::int32_t>& values)
{
    std::lock_guard lock(mutex_);
    auto it = controls_.find(controlId);
    // Unlike SetValues this answers false instead of throwing, and only an accepted write is
    // counted.
    if (it == controls_.end() || values.size() != it->second.values.size())
        return false;
    std::copy(values.begin(), values.end(), it->second.values.begin());
    it->second.pending = true;
    ++it->second.writes;
    return true;
}

bool VirtualMixer::GetSelectorItems(std::uint32_t controlId, std::vector<MixerSelectorItem>& items) const
{
    std::lock_guard lock(mutex_);
    auto it = controls_.find(controlId);
    if (it == controls_.end() || !it->second.hasItems)
        return false;
    items = it->second.items;
    return true;
}

void VirtualMixer::Attach(VirtualMixerDevice* device)
{
    std::lock_guard lock(devicesMutex_);
    devices_.push_back(device);
}

void VirtualMixer::Detach(VirtualMixerDevice* device)
{
    std::lock_guard lock(devicesMutex_);
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

void VirtualMixer::DeliverNotifications()
{
    // Pending ids are copied out and cleared first, so a change made from inside a callback stays
    // pending for the next delivery.
    std::vector<std::uint32_t> lines, controls;
    {
        std::lock_guard lock(mutex_);
        // Maps iterate by ascending id, so each device hears lines before controls, each group in
        // id order, and devices are served in the order they attached.
        for (auto& [id, pending] : pendingLines_)
            if (std::exchange(pending, false))
                lines.push_back(id);
        for (auto& [id, c] : controls_)
            if (std::exchange(c.pending, false))
                controls.push_back(id);
    }
    // mutex_ is already released here, so callbacks may call back into the mixer; devicesMutex_
    // stays held, so a Detach from a device's destructor waits until this pass ends.
    std::lock_guard lock(devicesMutex_);
    for (VirtualMixerDevice* device : devices_) {
        for (std::uint32_t id : lines)
            if (device->onLineChange)
                device->onLineChange(id);
        for (std::uint32_t id : controls)
            if (device->onControlChange)
                device->onControlChange(id);
    }
}

} // namespace orva::platform
