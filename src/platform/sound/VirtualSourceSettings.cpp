/*
 * Holds one virtual input's ports, active port, volume and mute under one mutex, and serves two
 * sides. Test setters change the state and mark a pending report. The controls' Read/Write calls
 * first answer any injected failure, then validate, count accepted writes and mark a report.
 * Pending reports are one flag per kind of change, so several changes of one kind before
 * DeliverNotifications reach each controls as a single report. Delivery runs under a second mutex
 * that also guards the list of attached controls.
 */
#include "platform/sound/VirtualSourceSettings.h"

#include "platform/sound/VirtualSourceControls.h"

#include <algorithm>
#include <utility>

namespace orva::platform {

VirtualSourceSettings::VirtualSourceSettings(std::string description, int channels, std::vector<SourcePort> ports)
    : description_(std::move(description))
    , channels_(channels == 1 ? 1 : 2)
    , ports_(std::move(ports))
    , activePort_(ports_.empty() ? -1 : 0)
{
}

void VirtualSourceSettings::SetPorts(std::vector<SourcePort> ports)
{
    std::lock_guard lock(mutex_);
    // The active port is remembered by name before the list is replaced. For example, active "mic"
    // with new ports ["line", "mic"] becomes index 1. A missing name falls back to the first port,
    // or to -1 for an empty list.
    const std::string active = activePort_ >= 0 ? ports_[static_cast<std::size_t>(activePort_)].name : std::string();
    ports_ = std::move(ports);
    const auto kept = std::find_if(ports_.begin(), ports_.end(), [&](const SourcePort& p) { return p.name == active; });
    activePort_ = kept != ports_.end() ? static_cast<int>(kept - ports_.begin()) : ports_.empty() ? -1 : 0;
    changed(SourceChange::Ports);
}

std::string VirtualSourceSettings::ActivePortName() const
{
    std::string name;
    std::lock_guard lock(mutex_);
    if (activePort_ >= 0)
        name = ports_[static_cast<std::size_t>(activePort_)].name;
    return name;
}

void VirtualSourceSettings::SetActivePortName(const std::string& name)
{
    std::lock_guard lock(mutex_);
    // An unknown name leaves the active port as it was but is still reported. With duplicate
    // names, the last match wins.
    for (std::size_t i = 0; i < ports_.size(); ++i)
        if (ports_[i].name == name)
            activePort_ = static_cast<int>(i);
    changed(SourceChange::ActivePort);
}

void VirtualSourceSettings::SetVolume(SideVolumes volumes)
{
    std::lock_guard lock(mutex_);
    // Both sides are stored as given even for a mono source; volumeLocked then reports the left
    // value for both.
    volumes_ = {volumes.left, volumes.right};
    changed(SourceChange::Volume);
}

SideVolumes VirtualSourceSettings::Volume() const
{
    std::lock_guard lock(mutex_);
    return volumeLocked();
}

SideVolumes VirtualSourceSettings::volumeLocked() const
{
    return {volumes_[0], channels_ == 1 ? volumes_[0] : volumes_[1]};
}

void VirtualSourceSettings::SetMuted(bool muted)
{
    std::lock_guard lock(mutex_);
    muted_ = muted;
    changed(SourceChange::Mute);
}

bool VirtualSourceSettings::Muted() const
{
    std::lock_guard lock(mutex_);
    return muted_;
}

void VirtualSourceSettings::SetFailure(VirtualControlsOp op, std::error_code error)
{
    std::lock_guard lock(mutex_);
    failures_[static_cast<std::size_t>(op)] = error;
}

std::error_code VirtualSourceSettings::failure(VirtualControlsOp op) const
{
    // Called with mutex_ already held by each Read/Write.
    return failures_[static_cast<std::size_t>(op)];
}

int VirtualSourceSettings::Writes(VirtualControlsOp op) const
{
    std::lock_guard lock(mutex_);
    return writes_[static_cast<std::size_t>(op)];
}

int VirtualSourceSettings::TotalWrites() const
{
    std::lock_guard lock(mutex_);
    int total = 0;
    for (int n : writes_)
        total += n;
    return total;
}

std::error_code VirtualSourceSettings::ReadPorts(std::vector<SourcePort>& ports) const
{
    std::lock_guard lock(mutex_);
    if (std::error_code r = failure(VirtualControlsOp::Ports))
        return r;
    ports = ports_;
    return {};
}

std::error_code VirtualSourceSettings::ReadActivePort(std::string& name) const
{
    std::lock_guard lock(mutex_);
    if (std::error_code r = failure(VirtualControlsOp::ActivePort))
        return r;
    name = activePort_ >= 0 ? ports_[static_cast<std::size_t>(activePort_)].name : std::string();
    return {};
}

std::error_code VirtualSourceSettings::WriteActivePort(const std::string& name)
{
    std::lock_guard lock(mutex_);
    if (std::error_code r = failure(VirtualControlsOp::SetActivePort))
        return r;
    // Here the first matching port wins. An unknown name answers DeviceGone without counting or
    // reporting anything.
    for (std::size_t i = 0; i < ports_.size(); ++i)
        if (ports_[i].name == name) {
            activePort_ = static_cast<int>(i);
            counted(VirtualControlsOp::SetActivePort);
            changed(SourceChange::ActivePort);
            return {};
        }
    return SoundError::DeviceGone;
}

std::error_code VirtualSourceSettings::ReadVolume(SideVolumes& volumes) const
{
    std::lock_guard lock(mutex_);
    if (std::error_code r = failure(VirtualControlsOp::Volume))
        return r;
    volumes = volumeLocked();
    return {};
}

std::error_code VirtualSourceSettings::WriteVolume(SideVolumes volumes)
{
    std::lock_guard lock(mutex_);
    if (std::error_code r = failure(VirtualControlsOp::SetVolume))
        return r;
    // An injected failure is answered before this range check, so it takes precedence over a bad
    // value.
    if (volumes.left < 0 || volumes.right < 0)
        return SoundError::InvalidArgument;
    // A mono source keeps the left value on both sides; for example, {30, 70} is stored as {30,
    // 30}.
    volumes_ = {volumes.left, channels_ == 1 ? volumes.left : volumes.right};
    counted(VirtualControlsOp::SetVolume);
    changed(SourceChange::Volume);
    return {};
}

std::error_code VirtualSourceSettings::ReadMuted(bool& muted) const
{
    std::lock_guard lock(mutex_);
    if (std::error_code r = failure(VirtualControlsOp::Muted))
        return r;
    muted = muted_;
    return {};
}

std::error_code VirtualSourceSettings::WriteMuted(bool muted)
{
    std::lock_guard lock(mutex_);
    if (std::error_code r = failure(VirtualControlsOp::SetMuted))
        return r;
    muted_ = muted;
    counted(VirtualControlsOp::SetMuted);
    changed(SourceChange::Mute);
    return {};
}

void VirtualSourceSettings::Attach(VirtualSourceControls* controls)
{
    std::lock_guard lock(controlsMutex_);
    controls_.push_back(controls);
}

void VirtualSourceSettings::Detach(VirtualSourceControls* controls)
{
    std::lock_guard lock(controlsMutex_);
    // Removes every entry for this controls, not just the first.
    controls_.erase(std::remove(controls_.begin(), controls_.end(), controls), controls_.end());
}

void VirtualSourceSettings::DeliverNotifications()
{
    std::array<bool, 4> due{};
    {
        std::lock_guard lock(mutex_);
        // The flags are taken and cleared under mutex_, which is then released so handlers may
        // call back into the settings. Changes the handlers make wait for the next delivery.
        due = std::exchange(pending_, {});
    }
    // Attach and Detach share this lock, so controls being destroyed wait until delivery ends.
    // Each controls gets its reports in the order of the SourceChange values.
    std::lock_guard lock(controlsMutex_);
    for (VirtualSourceControls* controls : controls_)
        for (std::size_t i = 0; i < due.size(); ++i)
            if (due[i])
                controls->Deliver(static_cast<SourceChange>(i));
}

} // namespace orva::platform
