#pragma once
#include "config/Config.h"

#include <memory>
#include <vector>

namespace orva::system {
class RecordingSystem;
}

namespace orva::config::ui {

// The settings as the control panel found them when it opened, so that its Cancel leaves the
// recorder and config.xml as they were: whatever acted at once (the recording format, the
// splitting, the naming rule, the gain control, the output folder, the web console, the
// archive, the columns, "Always stay on top", the channels added or changed) is put back through the
// recorder's commands, each only where it differs. A channel removed is gone for good (its
// removal says so): Cancel keeps it removed, and restores the others.
class PanelSnapshot {
public:
    explicit PanelSnapshot(system::RecordingSystem& recorder);

    const SettingsRecord& Opened() const { return *opened_; }
    // The channel at index (in the list in force) was removed.
    void ChannelRemoved(int index);
    // Every setting back to what it was at the opening, through the recorder's commands.
    void Restore() const;

private:
    void restoreRecording() const;
    void restoreCodecs() const;
    void restoreWindowsAndFolders() const;
    void restoreChannels() const;

    system::RecordingSystem& recorder_;
    // A copy, not a reference: the record in force changes as the panel's controls act.
    std::unique_ptr<const SettingsRecord> opened_;
    // The channel entries at the opening, less those removed since; the list in force holds
    // them first, then the channels added since.
    std::vector<ChannelEntry> channels_;
};

} // namespace orva::config::ui
