#include "system/DeviceWatch.h"

#include "common/EventLog.h"
#include "common/EventSink.h"
#include "engine/TChannel.h"
#include "engine/TSCapture.h"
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

DeviceWatch::DeviceWatch(RecordingSystem& recorder) : recorder_(recorder) {}

DeviceWatch::~DeviceWatch()
{
    StopTicking();
    tick_->alive = false; // a tick still queued on the owner thread finds the watch gone
}

void DeviceWatch::StartTicking()
{
    std::shared_ptr<TickState> state = tick_;
    ticker_.Start("orva-devwatch", [this, state](const std::atomic<bool>& stopping) {
        while (!stopping.load()) {
            wake_.WaitFor(kTickInterval);
            // One tick at a time: a busy owner thread does not pile them up.
            if (stopping.load() || state->pending.exchange(true))
                continue;
            common::Sink().Post([this, state] {
                state->pending = false;
                if (state->alive)
                    Check();
            });
        }
    });
}

void DeviceWatch::StopTicking()
{
    ticker_.Stop([this] { wake_.Set(); });
}

bool DeviceWatch::Waiting(int k) const { return k >= 0 && k < config::kMaxCards && slots_[k].waiting; }

std::string DeviceWatch::deviceName(int k) const
{
    const std::string name = config::ActiveCards.NameAt(k);
    return name.empty() ? "device " + std::to_string(k) : name;
}

void DeviceWatch::Check()
{
    const std::int64_t now = platform::CurrentClock().TickMs();
    const int count = std::min(recorder_.DeviceCount(), config::kMaxCards);
    for (int k = 0; k < count; ++k) {
        engine::TSCapture* capture = recorder_.Capture(k);
        Slot& slot = slots_[k];
        if (!capture || !capture->Lost()) {
            slot.waiting = false; // brought back some other way (a start from the panel)
            continue;
        }
        if (!slot.waiting) {
            slot.waiting = true;
            slot.backoff.Begin(now);
            WriteLog("Waiting for the sound device to return: " + deviceName(k));
            continue;
        }
        if (!slot.backoff.Due(now))
            continue;
        if (present(capture->DeviceId()) && revive(k))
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
    return platform::Sound().CreateCapture(deviceId, device) == platform::DS_OK;
}

bool DeviceWatch::revive(int k)
{
    engine::TSCapture* capture = recorder_.Capture(k);
    try {
        capture->Release();
        // The mixer belonged to the connection that went with the server.
        capture->ReopenMixer();
        capture->Reopen(config::SampleRateFromIndex(config::config.SamplingRate), 16);
    } catch (const std::exception&) {
        return false; // the sound check has logged why; the next try waits longer
    }
    capture->SelectLine(config::config.MixerLine[k]);
    capture->SetAGC(config::config.AGCEnabled);
    WriteLog("Sound device back: " + deviceName(k));
    restartChannels(k);
    recorder_.StopUnneededCard();
    return true;
}

void DeviceWatch::restartChannels(int k)
{
    engine::TSCapture* capture = recorder_.Capture(k);
    const int number = std::min(recorder_.ChannelCount(), config::kMaxChannels);
    for (int i = 0; i < number; ++i) {
        const config::Tchannelentry& entry = config::config.Channels[i];
        engine::TChannel* channel = recorder_.Channel(i);
        if (entry.Card != k || !channel)
            continue;
        capture->SetChannelVolume(entry.Ch, entry.Volume);
        if (!channel->AwaitingDevice())
            continue;
        if (recorder_.StartChannel(i))
            WriteLog("Recording resumed, the sound device is back: " + channel->Name());
    }
}

} // namespace orva::system
