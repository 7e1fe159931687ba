#include "system/LiveListeners.h"

#include "engine/LiveTap.h"
#include "engine/DeviceCapture.h"

#include <utility>

namespace orva::system {

LiveListeners::~LiveListeners()
{
    Clear();
}

std::shared_ptr<engine::LiveTap> LiveListeners::Add(engine::DeviceCapture& device, common::ChannelSide side,
                                                    engine::MeterWatchers::Watch watch)
{
    Reap();
    for (Slot& slot : slots_) {
        if (slot.tap)
            continue;
        auto tap = std::make_shared<engine::LiveTap>(side, device.Format().sampleRate, kRingSeconds);
        device.Channels().Add(tap.get());
        slot = Slot{tap, &device, std::move(watch)};
        return tap;
    }
    return nullptr;
}

void LiveListeners::Reap()
{
    // Only this list and the listener's thread hold a tap; once the listener lets go, the
    // count stays at one.
    for (Slot& slot : slots_)
        if (slot.tap && slot.tap.use_count() == 1)
            release(slot);
}

void LiveListeners::Clear()
{
    for (Slot& slot : slots_)
        if (slot.tap)
            release(slot);
}

int LiveListeners::Count() const
{
    int n = 0;
    for (const Slot& slot : slots_)
        n += slot.tap ? 1 : 0;
    return n;
}

void LiveListeners::release(Slot& slot)
{
    // Under the list lock: once Remove returns, no capture pass touches the tap any more.
    slot.device->Channels().Remove(slot.tap.get());
    slot = Slot{};
}

} // namespace orva::system
