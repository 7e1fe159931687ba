#include "engine/CaptureDevices.h"

#include "config/Config.h"
#include "common/EventLog.h"
#include "platform/sound/SoundFailure.h"
#include "platform/sound/SoundServices.h"

namespace orva::engine {

config::Tcard EnumerateDevices(platform::SoundServices& sound)
{
    config::Tcard cards;
    const std::error_code result = sound.EnumerateCapture([&cards](const platform::SoundDeviceInfo& info) {
        if (cards.Count >= config::kMaxCards)
            return false;
        cards.names[static_cast<size_t>(cards.Count)] = info.description;
        cards.ids[static_cast<size_t>(cards.Count)] = info.id;
        ++cards.Count;
        return cards.Count < config::kMaxCards;
    });
    platform::CheckSound(result, "", common::WriteLog);
    return cards;
}

} // namespace orva::engine
