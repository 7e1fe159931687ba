/*
 * Keeps the listed output devices and the chosen index, opens the chosen device the first time a
 * player asks for it, and tracks the players that use it. A single mutex guards the lists, the
 * selection, the device and the player list. Players call OpenDevice while holding their own lock,
 * so any step that takes a player's lock has to run with this mutex released.
 */
#include "browser/playback/PlaybackOutput.h"

#include "browser/playback/FilePlayer.h"
#include "platform/sound/SoundFailure.h"

#include <algorithm>

namespace orva::browser {

PlaybackOutput::PlaybackOutput(platform::SoundServices& sound) : sound_(sound)
{
    try {
        // A failure here leaves both lists empty, so the first OpenDevice falls back to the empty
        // id.
        RefreshDevices();
    } catch (const platform::SoundFailure&) {
        // No sound server now: the default device is tried when playing, which reports it.
    }
}

PlaybackOutput::~PlaybackOutput()
{
    CloseDevice();
}

void PlaybackOutput::RefreshDevices()
{
    std::vector<std::string> names, ids;
    const std::error_code r = sound_.EnumeratePlayback([&](const platform::SoundDeviceInfo& d) {
        names.push_back(d.description);
        ids.push_back(d.id);
        return true;
    });
    std::lock_guard lock(mutex_);
    // When enumeration is refused, both lists are cleared before the failure is raised, so the
    // names and ids can never disagree.
    names_ = !r ? std::move(names) : std::vector<std::string>{};
    ids_ = !r ? std::move(ids) : std::vector<std::string>{};
    platform::CheckSound(r, "");
}

int PlaybackOutput::DeviceCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(names_.size());
}

std::string PlaybackOutput::DeviceName(int i) const
{
    std::lock_guard lock(mutex_);
    return i >= 0 && i < static_cast<int>(names_.size()) ? names_[i] : std::string();
}

void PlaybackOutput::SelectDevice(int i)
{
    std::lock_guard lock(mutex_);
    if (i >= 0 && i < static_cast<int>(ids_.size()))
        selected_ = i;
}

int PlaybackOutput::SelectedDevice() const
{
    std::lock_guard lock(mutex_);
    return selected_;
}

platform::PlaybackDevice& PlaybackOutput::OpenDevice()
{
    std::lock_guard lock(mutex_);
    if (!device_) {
        const std::string id = selectedId();
        std::unique_ptr<platform::PlaybackDevice> device;
        // A failure raises before device_ is set, so the next call tries to open the device again.
        platform::CheckSound(sound_.CreatePlayback(id, device), platform::SoundDeviceName(id));
        device_ = std::move(device);
    }
    return *device_;
}

std::string PlaybackOutput::OutputName() const
{
    std::lock_guard lock(mutex_);
    return platform::SoundDeviceName(selectedId());
}

std::string PlaybackOutput::selectedId() const
{
    // SelectDevice only accepts indexes in range, but a later refresh can shorten the list; then
    // the empty id is used.
    return selected_ < static_cast<int>(ids_.size()) ? ids_[selected_] : std::string();
}

bool PlaybackOutput::DeviceOpen() const
{
    std::lock_guard lock(mutex_);
    return device_ != nullptr;
}

void PlaybackOutput::CloseDevice()
{
    // Copies the list and releases each stream outside the mutex. A player holds its own lock
    // while it calls into this object, so holding both locks here would take them in the opposite
    // order.
    std::vector<FilePlayer*> players;
    {
        std::lock_guard lock(mutex_);
        players = players_;
    }
    for (FilePlayer* c : players)
        c->ReleaseStream();
    std::lock_guard lock(mutex_);
    device_.reset();
}

void PlaybackOutput::Register(FilePlayer* player)
{
    std::lock_guard lock(mutex_);
    players_.push_back(player);
}

void PlaybackOutput::Unregister(FilePlayer* player)
{
    std::lock_guard lock(mutex_);
    // Erases every occurrence, so registering the same player twice is still fully undone.
    players_.erase(std::remove(players_.begin(), players_.end(), player), players_.end());
}

} // namespace orva::browser
