/*
 * Enumerates the capture devices and fills a DeviceList. The first device listed takes slot 0
 * unconditionally, and the rest compete for the other kMaxCards - 1 slots. Non-monitor devices are
 * moved ahead of monitor ones with their order kept. Devices whose id is among the saved ones are
 * picked first, and any slots left go to the others in that order. Each device left out is written
 * to the event log.
 */
#include "engine/CaptureDevices.h"

#include "config/Config.h"
#include "common/EventLog.h"
#include "platform/sound/SoundFailure.h"
#include "platform/sound/SoundServices.h"

#include <algorithm>
#include <vector>

namespace orva::engine {

namespace {

bool isSaved(const std::string& id, const std::array<std::string, config::kMaxChannels>& saved)
{
    // Only the first kMaxCards entries of saved are searched, and an empty id never counts as
    // saved.
    return !id.empty() &&
           std::find(saved.begin(), saved.begin() + config::kMaxCards, id) != saved.begin() + config::kMaxCards;
}

// Which of the listed devices (the primary driver left aside) get a slot: saved ones first,
// then the rest in the given order, up to the slots there are.
std::vector<bool> chooseDevices(const std::vector<platform::SoundDeviceInfo>& devices,
                                const std::array<std::string, config::kMaxChannels>& saved)
{
    std::vector<bool> chosen(devices.size(), false);
    // One slot fewer, because slot 0 already holds the first listed device.
    int free = config::kMaxCards - 1;
    for (size_t i = 0; i < devices.size() && free > 0; ++i)
        if (isSaved(devices[i].id, saved)) {
            chosen[i] = true;
            --free;
        }
    // The second pass fills the leftover slots in order. Example: with 3 free slots and devices A,
    // B (saved), C and D, the first pass picks B and the second picks A and C, so D is left out.
    for (size_t i = 0; i < devices.size() && free > 0; ++i)
        if (!chosen[i]) {
            chosen[i] = true;
            --free;
        }
    return chosen;
}

} // namespace

config::DeviceList EnumerateDevices(platform::SoundServices& sound,
                                    const std::array<std::string, config::kMaxChannels>& saved)
{
    std::vector<platform::SoundDeviceInfo> listed;
    const std::error_code result = sound.EnumerateCapture([&listed](const platform::SoundDeviceInfo& info) {
        listed.push_back(info);
        return true;
    });
    platform::CheckSound(result, "", common::WriteLog);
    config::DeviceList cards;
    // With no devices, the list is returned as constructed and slot 0 stays unset.
    if (listed.empty())
        return cards;
    cards.names[0] = listed.front().description;
    cards.ids[0] = listed.front().id;
    cards.Count = 1;
    // A recorder wants what its inputs hear before what its outputs play.
    std::vector<platform::SoundDeviceInfo> devices(listed.begin() + 1, listed.end());
    // stable_partition keeps each group's order as listed, so inputs stay in their order, followed
    // by the monitors in theirs.
    std::stable_partition(devices.begin(), devices.end(),
                          [](const platform::SoundDeviceInfo& d) { return !d.monitor; });
    const std::vector<bool> chosen = chooseDevices(devices, saved);
    for (size_t i = 0; i < devices.size(); ++i) {
        if (!chosen[i]) {
            common::WriteLog("Sound device left out, all " + std::to_string(config::kMaxCards - 1) +
                             " device places are taken: " + devices[i].description + " (" + devices[i].id + ")");
            continue;
        }
        cards.names[static_cast<size_t>(cards.Count)] = devices[i].description;
        cards.ids[static_cast<size_t>(cards.Count)] = devices[i].id;
        ++cards.Count;
    }
    return cards;
}

} // namespace orva::engine
