#pragma once
#include "mixer/TMixerDestinations.h"
#include "platform/sound/SoundServices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orva::mixer {

// The mixer of one capture device: its line tree, read once when it is opened, and the volume
// and mute (or selection) of any line. "Mute" covers both a line's own mute switch and, for a
// recording source without one, its entry in the destination's source selector.
//
// Selector layout: a selector's values are one per item and channel, item after item
// (values[item * channels + channel], channels 1 for a uniform control); the value of an item
// is read and written on its last channel. Its items name the source lines they select.
//
// The main thread and a capture thread's gain control use the same mixer, so every operation
// holds an internal lock; the values travel through buffers reserved at construction, so a
// volume read or write allocates nothing.
class TAudioMixer {
public:
    // Opens the mixer of sound's default capture device when the machine has one.
    explicit TAudioMixer(platform::SoundServices& sound);
    // Opens the mixer of the capture device with that id: the same id the capture itself is
    // opened by, so both always reach the same device, however the list of devices changes.
    // Without an id, none is opened.
    TAudioMixer(platform::SoundServices& sound, const std::optional<std::string>& deviceId);
    TAudioMixer(platform::SoundServices&,
                int) = delete; // devices are found by their id, never by their place in a list
    ~TAudioMixer();
    TAudioMixer(const TAudioMixer&) = delete;
    TAudioMixer& operator=(const TAudioMixer&) = delete;

    // 0 while a mixer is open, -1 when none is.
    int MixerId() const;
    // The id of the capture device whose mixer is open; empty when none is (or the default).
    std::string DeviceId() const;
    // Closes what is open, then opens the mixer of the capture device with that id (none
    // without an id) and reads its tree. When the device has no mixer (or it cannot be
    // opened), MixerId stays -1 and the tree empty.
    void SetMixerDevice(const std::optional<std::string>& deviceId);

    std::string ProductName() const;
    int NumberOfLine() const;
    // The tree; not re-read while the mixer is open. Only from the thread that sets MixerId.
    const TMixerDestinations& Destinations() const { return destinations_; }

    // Connection -1 is the destination line itself. Returns false (outputs at their initial
    // values: -1 and stereo false, disabled true, isSelect false) when the line does not exist.
    bool GetVolume(int destination, int connection, int& left, int& right, int& mute, bool& stereo,
                   bool& volumeDisabled, bool& muteDisabled, bool& isSelect);
    // -1 for left or mute leaves that value alone; -1 for right gives right the left value.
    // Returns false when the line does not exist.
    bool SetVolume(int destination, int connection, int left, int right, int mute);

    // Raised on the sound system's thread when the mixer reports a changed line or control.
    // A handler that needs the mixer should hand the work to the main thread.
    using ChangeEvent = std::function<void(TAudioMixer& sender, std::uint32_t id)>;
    void SetOnLineChange(ChangeEvent handler);
    void SetOnControlChange(ChangeEvent handler);

private:
    platform::SoundServices& sound_;
    void closeLocked();
    void openLocked(const std::string& deviceId);
    void raise(const ChangeEvent TAudioMixer::*which, std::uint32_t id);
    bool findLine(int destination, int connection, const platform::MixerLineInfo*& line,
                  const TMixerControls*& controls) const;
    bool readValues(const platform::MixerControlInfo& control, size_t count);
    bool writeValues(const platform::MixerControlInfo& control);
    bool readSelection(const TMixerDestination& destination, std::uint32_t sourceLineId, int& mute, bool& muteDisabled);
    void writeSelection(const TMixerDestination& destination, std::uint32_t sourceLineId, int mute);

    mutable std::mutex mutex_;
    std::unique_ptr<platform::MixerDevice> device_;
    int mixerId_ = -1;
    std::string deviceId_;
    std::string productName_;
    TMixerDestinations destinations_;
    std::vector<std::int32_t> values_;

    mutable std::mutex eventsMutex_;
    ChangeEvent onLineChange_;
    ChangeEvent onControlChange_;
};

} // namespace orva::mixer
