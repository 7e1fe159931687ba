#pragma once
#include "shell/system/EngineView.h"

#include <memory>
#include <string>

namespace orva::shell {

// The recording system's life: the startup sequence that brings it up in a fixed order when
// the main window is created, the orderly close, and the destruction after the message loop.
// It owns the running objects (devices, channels, queue, threads); the window or the headless
// runner only shows them, through EngineView and the UiBridge.
class Engine {
public:
    explicit Engine(EngineView& view);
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

private:
    void loadSettings();
    bool openCaptureDevices();
    void saveSettings();

    EngineView& view_;
    bool devicesAvailable_ = false;
    bool closed_ = false;
};

} // namespace orva::shell
