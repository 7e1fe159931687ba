#pragma once
// The source controls of a virtual sound card for the capture and recording-level tests: three
// ports that the recording lines stand for, the first active, both sides at 30000.
#include "platform/sound/VirtualSourceSettings.h"

#include <memory>

namespace orva::test {

// Line indices of the card's ports.
inline constexpr int kMicLine = 0, kLineInLine = 1, kMixLine = 2;

inline std::shared_ptr<platform::VirtualSourceSettings> CardControls(int channels = 2)
{
    auto card = std::make_shared<platform::VirtualSourceSettings>(
        "Test Card", channels,
        std::vector<platform::SourcePort>{
            {"analog-input-mic", "Microphone"}, {"analog-input-linein", "Line In"}, {"monitor", "Stereo Mix"}});
    card->SetVolume({30000, 30000});
    card->DeliverNotifications(); // its own setting up is no news to anyone
    return card;
}

} // namespace orva::test
