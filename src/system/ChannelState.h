#pragma once
#include "common/ChannelTypes.h"

#include <string>

namespace orva::system {

// What a window or a command line may know of one channel at any moment. Read without
// taking any lock of the capture path.
struct ChannelState {
    std::string name;
    std::string deviceName;
    int device = 0;
    common::ChannelSide side = common::ChannelSide::Left;
    common::RecordMode mode = common::RecordMode::Manual;
    common::ChannelStatus status = common::ChannelStatus::Idle;
    bool switchedOn = false;
    bool awaitingDevice = false; // switched on, its device gone: it starts once the device is back
    bool noAudio = false;        // its device has delivered no audio for 5 s (status NoAudio while on)
    int peak = 0;                // last block's peak, 0..32768
    int threshold = 0;           // the peak a block must pass to count as sound
    std::string file;            // the recording file being written; empty when none
};

} // namespace orva::system
