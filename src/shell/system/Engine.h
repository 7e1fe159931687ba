#pragma once
#include "config/Config.h"
#include "platform/AutoResetEvent.h"
#include "shell/system/EngineView.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace orva::platform {
class SoundServices;
}
namespace orva::compress {
class TProcessor;
}
namespace orva::engine {
class FinishedFileSink;
class TChannel;
class TSCapture;
}

namespace orva::shell {

class CleanupThread;

// The recording system's life: the startup sequence that brings it up in a fixed order when
// the main window is created, the orderly close, and the destruction after the message loop.
// It owns the running objects (devices, channels, queue, threads); the window or the headless
// runner only shows them, through EngineView and the UiBridge.
class Engine {
public:
    // sound: the sound layer to use; nullptr makes the engine connect to PulseAudio.
    explicit Engine(EngineView& view, platform::SoundServices* sound = nullptr);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The startup sequence. Throws std::runtime_error with "Failed to create channel" or
    // "Failed to arrange channels" when those steps fail; the caller shows it.
    void Startup();

    // The orderly close (main thread). Safe to call once; later calls do nothing.
    void Close();

    // False when startup stopped at the no-devices step: the program runs with an empty
    // window and records nothing.
    bool DevicesAvailable() const { return devicesAvailable_; }

    // Opened device k (ActiveCards slot k), or nullptr.
    engine::TSCapture* Capture(int k) const;
    int ActiveDeviceCount() const { return config::ActiveCards.Count; }

    // Channel i (ChannelList item i), or nullptr.
    engine::TChannel* Channel(int i) const;
    int ChannelCount() const { return static_cast<int>(channels_.size()); }

    // Starts opened device k (nothing when it runs already or does not exist).
    void StartRequiredCard(int k);
    // Stops every opened device that no configured channel uses.
    void StopUnneededCard();

private:
    void startCleanup();
    void createQueue();
    void onProcessFile(const std::string& message);
    void loadSettings();
    bool enumerateDevices();
    void openDevices();
    bool openDevice(int slot, int k);
    void startChannels();
    void createChannels();
    void createChannel(int i);
    void autostart();
    void saveSettings();
    void detachAllChannels();
    void freeDevices();

    EngineView& view_;
    std::unique_ptr<platform::SoundServices> ownSound_;
    std::array<std::unique_ptr<engine::TSCapture>, config::kMaxChannels> captures_;
    // Wakes the cleanup thread; it outlives the queue, whose last results may still arrive
    // after the close.
    platform::AutoResetEvent cleanupEvent_;
    std::unique_ptr<CleanupThread> cleanup_;
    std::unique_ptr<compress::TProcessor> processor_;
    std::vector<std::unique_ptr<engine::TChannel>> channels_;
    bool devicesAvailable_ = false;
    bool closed_ = false;
};

} // namespace orva::shell
