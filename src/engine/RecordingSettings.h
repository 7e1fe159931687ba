#pragma once
#include "config/Config.h"
#include "engine/Sidecar.h"

#include <string>

namespace orva::engine {

// What a recording file is opened with. A file takes these when it opens and keeps them to
// its close, so a change made while it records (a new naming rule, split interval or output
// format) applies from the next file on, and the writer thread never reads the settings
// while the owner thread changes them.
struct RecordingSettings {
    int splitInterval = 4; // index into config::kSplitMinutes, as stored
    int overlapSeconds = 0;
    bool timeAlign = false;
    std::string mask = config::kDefaultMask;
    std::string dataFolder; // where the sidecars go
    int codec = 0;          // what the file is compressed to: SidecarRecord's output kinds
    config::FormatBlock format{};
    SidecarRecord::Mp3Block mp3{0, 0, 5, 5, 5, true};

    // The fields of a settings record that a recording file uses.
    static RecordingSettings From(const config::SettingsRecord& c);
};

} // namespace orva::engine
