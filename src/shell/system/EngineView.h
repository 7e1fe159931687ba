#pragma once

namespace orva::shell {

// What the startup and close sequence asks of whatever shows the program: the Qt main
// window, or the headless runner, which has no window and does only the non-visual part.
class EngineView {
public:
    virtual ~EngineView() = default;

    // The settings are loaded: apply the window options (log pane, toolbar) and start filing
    // the log into the daily file of the logs folder.
    virtual void OnSettingsLoaded() = 0;

    // Places the channel panels and sizes the window.
    virtual void ArrangePanels() = 0;

    // The 100 ms level-meter redraw.
    virtual void StartDrawTimer() = 0;
    virtual void StopDrawTimer() = 0;
};

} // namespace orva::shell
