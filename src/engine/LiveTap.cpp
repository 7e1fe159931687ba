#include "engine/LiveTap.h"

#include <algorithm>

namespace orva::engine {

LiveTap::LiveTap(common::ChannelSide side, int sampleRate, double seconds)
    : side_(side)
    , sampleRate_(std::max(sampleRate, 1))
    , channels_(side == common::ChannelSide::Stereo ? 2 : 1)
    , ring_(static_cast<std::size_t>(std::max(seconds, 0.25) * sampleRate_) * static_cast<std::size_t>(channels_))
{
}

void LiveTap::Process(const short* signal, int stereoBytes, int)
{
    // After a new format the audio is at a rate the listener's stream was not made for.
    if (Ended())
        return;
    // A mono signal holds one sample per stereo frame, a stereo one two.
    const std::size_t frames = static_cast<std::size_t>(std::max(stereoBytes, 0) / 4);
    ring_.Push(signal, frames * static_cast<std::size_t>(channels_));
}

std::size_t LiveTap::Read(std::int16_t* out, std::size_t maxFrames)
{
    const auto channels = static_cast<std::size_t>(channels_);
    return ring_.Pop(out, maxFrames * channels) / channels;
}

} // namespace orva::engine
