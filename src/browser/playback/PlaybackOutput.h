#pragma once
#include "platform/sound/SoundServices.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orva::browser {

class FilePlayer;

// The output side of the player: the list of output devices (the system's default first),
// the chosen one, opened lazily when a player needs it, and the players that play through
// it. Closing the device closes every player's stream, which stops it; the next Play opens
// the device again, so choosing another device takes effect there.
class PlaybackOutput {
public:
    // sound: the sound layer to play through; it outlives the output.
    explicit PlaybackOutput(platform::SoundServices& sound);
    ~PlaybackOutput();
    PlaybackOutput(const PlaybackOutput&) = delete;
    PlaybackOutput& operator=(const PlaybackOutput&) = delete;

    // Lists the output devices again. Raises platform::SoundFailure when the sound layer refuses; the
    // list is then empty and the default device is used.
    void RefreshDevices();
    int DeviceCount() const;
    std::string DeviceName(int i) const;

    // An index outside the list is ignored. Takes effect at the next OpenDevice.
    void SelectDevice(int i);
    int SelectedDevice() const;
    // The chosen device's name in failure texts (its id; "default" for the default device).
    std::string OutputName() const;

    // The open device, opened first when needed. Raises platform::SoundFailure.
    platform::PlaybackDevice& OpenDevice();
    bool DeviceOpen() const;
    // Every registered player closes its stream (and stops); then the device goes.
    void CloseDevice();

    void Register(FilePlayer* player);
    void Unregister(FilePlayer* player);

private:
    std::string selectedId() const; // mutex_ held
    platform::SoundServices& sound_;
    mutable std::mutex mutex_; // the lists
    std::vector<std::string> names_;
    std::vector<std::string> ids_;
    int selected_ = 0;
    std::unique_ptr<platform::PlaybackDevice> device_;
    std::vector<FilePlayer*> players_;
};

} // namespace orva::browser
