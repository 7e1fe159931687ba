/*
 * Keeps the playback devices enumerated from the sound services, the chosen one among them, and
 * one playback device created on first use for the channels registered here. mutex_ guards the
 * name and id lists, the selection, the device and the channel list. OpenDevice creates the device
 * for the selected id. CloseDevice has every registered channel release its buffer before it
 * destroys the device. Channels join and leave that list through Register and Unregister.
 */
#include "browser/playback/TDSMixer.h"

#include "browser/playback/TDSMixerChannel.h"
#include "platform/sound/SoundFailure.h"

#include <algorithm>

namespace orva::browser {

TDSMixer::TDSMixer(platform::SoundServices& sound) : sound_(sound)
{
    try {
        // A failure can surface from here as SoundFailure.
        RefreshDevices();
    } catch (const platform::SoundFailure&) {
        // No sound server now: the default device is tried when playing, which reports it.
    }
}

TDSMixer::~TDSMixer()
{
    CloseDevice();
}

void TDSMixer::RefreshDevices()
{
    std::vector<std::string> names, ids;
    // Enumeration fills locals without the lock, so mutex_ is not held during the sound server
    // call.
    const std::error_code r = sound_.EnumeratePlayback([&](const platform::SoundDeviceInfo& d) {
        names.push_back(d.description);
        ids.push_back(d.id);
        return true;
    });
    std::lock_guard lock(mutex_);
    // On failure both lists are emptied together, so names_ and ids_ keep the same length and
    // indices.
    names_ = !r ? std::move(names) : std::vector<std::string>{};
    ids_ = !r ? std::move(ids) : std::vector<std::string>{};
    // Comes after the lists are stored, so a failing result has already left them empty.
    platform::CheckSound(r, "");
}

int TDSMixer::DeviceCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(names_.size());
}

std::string TDSMixer::DeviceName(int i) const
{
    std::lock_guard lock(mutex_);
    return i >= 0 && i < static_cast<int>(names_.size()) ? names_[i] : std::string();
}

void TDSMixer::SelectDevice(int i)
{
    std::lock_guard lock(mutex_);
    // An index out of range is ignored, and the previous selection stays.
    if (i >= 0 && i < static_cast<int>(ids_.size()))
        selected_ = i;
}

int TDSMixer::SelectedDevice() const
{
    std::lock_guard lock(mutex_);
    return selected_;
}

platform::PlaybackDevice& TDSMixer::OpenDevice()
{
    std::lock_guard lock(mutex_);
    // Created once. A later SelectDevice has no effect on an open device until CloseDevice.
    if (!device_) {
        const std::string id = selectedId();
        std::unique_ptr<platform::PlaybackDevice> device;
        // device_ is assigned only after CheckSound returns.
        platform::CheckSound(sound_.CreatePlayback(id, device), platform::SoundDeviceName(id));
        device_ = std::move(device);
    }
    return *device_;
}

std::string TDSMixer::OutputName() const
{
    std::lock_guard lock(mutex_);
    return platform::SoundDeviceName(selectedId());
}

std::string TDSMixer::selectedId() const
{
    // Callers hold mutex_. A selection beyond the current list yields the empty id.
    return selected_ < static_cast<int>(ids_.size()) ? ids_[selected_] : std::string();
}

bool TDSMixer::DeviceOpen() const
{
    std::lock_guard lock(mutex_);
    return device_ != nullptr;
}

void TDSMixer::CloseDevice()
{
    std::vector<TDSMixerChannel*> channels;
    {
        std::lock_guard lock(mutex_);
        // The list is copied so that ReleaseBuffer runs without mutex_ held.
        channels = channels_;
    }
    for (TDSMixerChannel* c : channels)
        c->ReleaseBuffer();
    std::lock_guard lock(mutex_);
    // The device goes only after the channels have released their buffers.
    device_.reset();
}

void TDSMixer::Register(TDSMixerChannel* channel)
{
    std::lock_guard lock(mutex_);
    channels_.push_back(channel);
}

void TDSMixer::Unregister(TDSMixerChannel* channel)
{
    std::lock_guard lock(mutex_);
    // Removes every occurrence; an unregistered pointer changes nothing.
    channels_.erase(std::remove(channels_.begin(), channels_.end(), channel), channels_.end());
}

} // namespace orva::browser
