#pragma once

namespace orva::common {

// The side of a capture device a channel records. The numbers are the ones stored in
// config.xml (a channel entry's Ch), so they must not change.
enum class ChannelSide : int { Left = 0, Right = 1, Mono = 2, Stereo = 3 };

// How a switched-on channel records (a channel entry's Mode in config.xml).
enum class RecordMode : int { Voice = 0, Manual = 1 };

// What a channel's panel shows. Idle: switched off (or a manual channel without a file);
// Recording: a file is open; Listening: a voice-activated channel waiting for sound.
// Waiting: switched on, but its sound device is gone; it starts again once the device is back.
// NoAudio: recording or listening, but its device has delivered nothing for a while (a stalled
// sound server); it goes back to what it was once audio comes again.
enum class ChannelStatus : int { Idle = 0, Recording = 1, Listening = 2, Waiting = 3, NoAudio = 4 };

// The state a recording's sidecar records (the byte stored in every .orva file).
enum class SidecarStatus : int { Recording = 1, Closed = 2, Compressed = 3, Failed = 4 };

constexpr int ToInt(ChannelSide s)
{
    return static_cast<int>(s);
}
constexpr int ToInt(RecordMode m)
{
    return static_cast<int>(m);
}
constexpr int ToInt(ChannelStatus s)
{
    return static_cast<int>(s);
}

// Values read from a file may be anything; out-of-range ones fall back to the safe choice.
constexpr ChannelSide SideFromInt(int v)
{
    return v >= 0 && v <= 3 ? static_cast<ChannelSide>(v) : ChannelSide::Left;
}
constexpr RecordMode RecordModeFromInt(int v)
{
    return v == 0 ? RecordMode::Voice : RecordMode::Manual;
}

// "Status: Recording" and the rest, as the panels and the headless output show them.
const char* StatusText(ChannelStatus status);
// "Left", "Right", "Mono", "Stereo": the side a panel's tooltip names.
const char* SideText(ChannelSide side);

} // namespace orva::common
