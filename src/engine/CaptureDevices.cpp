#include "engine/CaptureDevices.h"

#include "config/Config.h"
#include "engine/DSCheck.h"
#include "platform/sound/SoundServices.h"

namespace orva::engine {

config::Tcard EnumerateDevices()
{
    config::Tcard cards;
    DSCheck(platform::Sound().EnumerateCapture([&cards](const platform::SoundDeviceInfo& info) {
        if (cards.Count >= config::kMaxCards)
            return false;
        cards.names[static_cast<size_t>(cards.Count)] = info.description;
        cards.ids[static_cast<size_t>(cards.Count)] = info.id;
        ++cards.Count;
        return cards.Count < config::kMaxCards;
    }));
    return cards;
}

} // namespace orva::engine
