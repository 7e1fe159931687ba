#include "web/LiveStream.h"

#include "engine/LiveTap.h"

#include <thread>

namespace orva::web {

namespace {

constexpr int kBitsPerChannel = 48000;
constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr int kPolls = 5;

} // namespace

LiveStream::LiveStream(std::shared_ptr<engine::LiveTap> tap)
    : tap_(std::move(tap))
    , encoder_(tap_->Channels(), tap_->SampleRate(), kBitsPerChannel)
    , pcm_(static_cast<std::size_t>(tap_->SampleRate() / 4 * tap_->Channels()))
{
}

bool LiveStream::Next(std::string& out)
{
    if (tap_->Ended())
        return false;
    const std::size_t frames = pcm_.size() / static_cast<std::size_t>(tap_->Channels());
    if (!encoder_.Write(pcm_.data(), 0, out)) // the headers, the first time
        return false;
    // The capture thread does not wake listeners (it waits for nobody): they look again soon.
    for (int poll = 0; poll < kPolls; ++poll) {
        std::size_t got = 0;
        while ((got = tap_->Read(pcm_.data(), frames)) > 0)
            if (!encoder_.Write(pcm_.data(), static_cast<int>(got), out))
                return false;
        if (!out.empty())
            return true;
        if (tap_->Ended())
            return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

} // namespace orva::web
