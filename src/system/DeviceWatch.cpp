#include "system/DeviceWatch.h"

#include "common/EventLog.h"
#include "common/EventSink.h"
#include "engine/Channel.h"
#include "engine/DeviceCapture.h"
#include "platform/Clock.h"
#include "platform/sound/SoundLog.h"
#include "platform/sound/SoundServices.h"
#include "system/RecordingSystem.h"

#include <algorithm>
#include <chrono>

namespace orva::system {

using common::WriteLog;

namespace {
constexpr std::chrono::milliseconds kTickInterval{500};
} // namespace

DeviceWatch::DeviceWatch(RecordingSystem& recorder, const Devices& devices, const Channels& channels)
    : recorder_(recorder)
    , devices_(devices)
    , channels_(channels)
    , stalls_(recorder, devices, channels)
{
}

DeviceWatch::~DeviceWatch()
{
    StopTicking();
    tick_->alive = false; // a tick still queued on the owner thread finds the watch gone
}

void DeviceWatch::StartTicking()
{
    ticking_ = true;
    std::shared_ptr<TickState> state = tick_;
    ticker_.Start("orva-devwatch", [this, state](const std::atomic<bool>& stopping) {
        std::vector<std::string> listed;
        while (!stopping.load()) {
            wake_.WaitFor(kTickInterval);
            if (stopping.load())
                break;
            std::vector<Probe> probes;
            {
                std::lock_guard lock(state->mutex);
                probes.swap(state->wanted);
            }
            for (Probe& p : probes)
                p.present = present(p.deviceId);
            const bool changed = listChanged(listed);
            // One tick at a time: a busy owner thread does not pile them up. Answers and a
            // changed device list always go.
            if (state->pending.exchange(true) && probes.empty() && !changed)
                continue;
            common::Sink().Post([this, state, probes = std::move(probes), changed] {
                state->pending = false;
                if (!state->alive)
                    return;
                if (changed)
                    recorder_.RefreshDevices();
                answered(probes);
                Check();
            });
        }
    });
}

void DeviceWatch::StopTicking()
{
    ticker_.Stop([this] { wake_.Set(); });
    ticking_ = false;
    // Questions the thread did not get to are asked again in place.
    for (Slot& slot : slots_)
        slot.asking = false;
    std::lock_guard lock(tick_->mutex);
    tick_->wanted.clear();
}

bool DeviceWatch::listDevices(std::vector<std::string>& ids) const
{
    // Asked quietly: a server that is away is the reconnecting devices' news, not this list's.
    platform::QuietSoundLog quiet;
    ids.clear();
    return !recorder_.SoundLayer().EnumerateCapture([&ids](const platform::SoundDeviceInfo& device) {
        ids.push_back(device.id);
        return true;
    });
}

// True when the server's list differs from listed, which then becomes the new list.
bool DeviceWatch::listChanged(std::vector<std::string>& listed) const
{
    std::vector<std::string> now;
    if (!listDevices(now) || now == listed)
        return false;
    listed = std::move(now);
    return true;
}

void DeviceWatch::followDeviceList()
{
    if (listChanged(listed_))
        recorder_.RefreshDevices();
}

void DeviceWatch::Check()
{
    if (!ticking_)
        followDeviceList();
    const std::int64_t now = recorder_.Clock().TickMs();
    const int count = std::min(recorder_.DeviceCount(), config::kMaxCards);
    for (int k = 0; k < count; ++k) {
        engine::DeviceCapture* capture = device(k);
        Slot& slot = slots_[k];
        if (!capture || !capture->Lost()) {
            slot.waiting = false; // brought back some other way (a start from the panel)
            continue;
        }
        if (!slot.waiting) {
            slot.waiting = true;
            slot.backoff.Begin(now);
            // A device known by no id was reported at startup; nothing can tell its return.
            if (!capture->DeviceId().empty())
                WriteLog("Waiting for the sound device to return: " + recorder_.DeviceLogName(k));
            continue;
        }
        if (slot.asking || !slot.backoff.Due(now) || capture->DeviceId().empty())
            continue;
        if (ticking_)
            ask(k, capture->DeviceId());
        else
            answered({Probe{k, capture->DeviceId(), present(capture->DeviceId())}});
    }
    stalls_.Check(now);
}

void DeviceWatch::ask(int k, const std::string& deviceId)
{
    slots_[k].asking = true;
    std::lock_guard lock(tick_->mutex);
    tick_->wanted.push_back(Probe{k, deviceId, false});
}

void DeviceWatch::answered(const std::vector<Probe>& probes)
{
    const std::int64_t now = recorder_.Clock().TickMs();
    for (const Probe& p : probes) {
        Slot& slot = slots_[p.k];
        slot.asking = false;
        engine::DeviceCapture* capture = device(p.k);
        // Back some other way meanwhile, or another device under this index now.
        if (!slot.waiting || !capture || !capture->Lost() || capture->DeviceId() != p.deviceId)
            continue;
        if (p.present && revive(p.k))
            slot.waiting = false;
        else
            slot.backoff.Failed(now);
    }
}

// Asked quietly: while the server or the device is away every try fails, and only the
// return is news.
bool DeviceWatch::present(const std::string& deviceId) const
{
    if (deviceId.empty())
        return false; // known by no id: nothing tells which device it was
    platform::QuietSoundLog quiet;
    std::unique_ptr<platform::CaptureDevice> device;
    return !recorder_.SoundLayer().CreateCapture(deviceId, device);
}

bool DeviceWatch::revive(int k)
{
    engine::DeviceCapture* capture = device(k);
    try {
        capture->Release();
        // The source controls belonged to the connection that went with the server.
        capture->ReopenSourceControls();
        capture->Reopen(config::SampleRateFromIndex(recorder_.Settings().SamplingRate), 16);
    } catch (const std::exception&) {
        return false; // the sound check has logged why; the next try waits longer
    }
    capture->Level().SelectLine(recorder_.Settings().MixerLine[k]);
    capture->SetAGC(recorder_.Settings().AGCEnabled);
    WriteLog("Sound device back: " + recorder_.DeviceLogName(k));
    restartChannels(k);
    recorder_.StopUnneededCard();
    return true;
}

void DeviceWatch::restartChannels(int k)
{
    engine::DeviceCapture* capture = device(k);
    const int number = std::min(static_cast<int>(channels_.size()), config::kMaxChannels);
    for (int i = 0; i < number; ++i) {
        const config::ChannelEntry& entry = recorder_.Settings().Channels[i];
        engine::Channel* channel = channels_[i].get();
        if (entry.Card != k || !channel)
            continue;
        capture->Level().SetLevel(entry.Ch, entry.Volume);
        if (!channel->AwaitingDevice())
            continue;
        if (recorder_.StartChannel(i))
            WriteLog("Recording resumed, the sound device is back: " + channel->Name());
    }
}

} // namespace orva::system
