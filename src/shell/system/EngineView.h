#pragma once
#include <string>

namespace orva::engine {
class TChannel;
}

namespace orva::shell {

// What the startup and close sequence asks of whatever shows the program: the Qt main
// window, or the headless runner, which has no window and does only the non-visual part.
class EngineView {
public:
    virtual ~EngineView() = default;

    // The settings are loaded: apply the window options (log pane, toolbar) and start filing
    // the log into the daily file of the logs folder.
    virtual void OnSettingsLoaded() = 0;

    // Channel i has been created: make its panel (the window) or nothing (headless).
    virtual void AddPanel(int index, engine::TChannel& channel, const std::string& name) = 0;

    // Places the channel panels and sizes the window.
    virtual void ArrangePanels() = 0;

    // Switches channel i on the way the user would: the window puts the panel's switch down
    // and runs its handler; headless starts the channel. Errors are shown, not thrown.
    virtual void PressStartButton(int index) = 0;

    // The 100 ms level-meter redraw.
    virtual void StartDrawTimer() = 0;
    virtual void StopDrawTimer() = 0;
};

} // namespace orva::shell
