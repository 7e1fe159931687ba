/*
 * Maps channel states and sides to the fixed texts the panels show. A value outside the named
 * enumerators matches no case, so it falls through to the Idle or Left text.
 */
#include "common/ChannelTypes.h"

namespace orva::common {

const char* StatusText(ChannelStatus status)
{
    switch (status) {
    case ChannelStatus::Recording: return "Status: Recording";
    case ChannelStatus::Listening: return "Status: Listen...";
    case ChannelStatus::Waiting: return "Status: Waiting for device";
    case ChannelStatus::NoAudio: return "Status: No audio";
    case ChannelStatus::Idle: break;
    }
    return "Status: Idle";
}

const char* SideText(ChannelSide side)
{
    switch (side) {
    case ChannelSide::Right: return "Right";
    case ChannelSide::Mono: return "Mono";
    case ChannelSide::Stereo: return "Stereo";
    case ChannelSide::Left: break;
    }
    return "Left";
}

} // namespace orva::common
