#include "system/RecorderDevices.h"

#include "common/EventLog.h"
#include "common/EventSink.h"
#include "engine/CaptureDevices.h"
#include "engine/DeviceCapture.h"
#include "platform/sound/SoundFailure.h"
#include "platform/sound/SoundServices.h"
#include "system/CardArrangement.h"
#include "system/CommandFailure.h"
#include "system/DeviceWatch.h"

#include <algorithm>
#include <stdexcept>

namespace orva::system {

using common::Sink;
using common::WriteLog;

namespace {
constexpr const char* kNoDevicesCaption = "Could not locate active audio devices.";
constexpr const char* kNoDevicesText =
    "ORVA could not locate any active audio devices. Please enable audio inputs via Control Panel "
    "or check the connections.\r\nSome sound cards will be inactive until you not connect the "
    "Microphone or Line-In cables.";
} // namespace

RecorderDevices::RecorderDevices(platform::SoundServices& sound, const platform::Clock& clock,
                                 const config::SettingsRecord& settings)
    : sound_(sound)
    , clock_(clock)
    , settings_(settings)
{
}

RecorderDevices::~RecorderDevices()
{
    StopWatch();
    Free();
}

engine::DeviceCapture* RecorderDevices::Opened(int k) const
{
    return (k >= 0 && k < config::kMaxChannels) ? captures_[k].get() : nullptr;
}

bool RecorderDevices::Refresh()
{
    try {
        found_ = engine::EnumerateDevices(sound_, settings_.CardDevice);
    } catch (const platform::SoundFailure&) {
        return false; // logged by the check; the next change of the list tries again
    }
    bool changed = false;
    for (int slot = 1; slot < found_.Count; ++slot)
        changed = adopt(slot) || changed;
    return notePresence() || changed;
}

void RecorderDevices::StartWatch(RecordingSystem& recorder, const Channels& channels, bool ticking)
{
    watch_ = std::make_unique<DeviceWatch>(recorder, captures_, channels);
    if (ticking)
        watch_->StartTicking();
}

void RecorderDevices::Watch()
{
    if (watch_)
        watch_->Check();
}

void RecorderDevices::StopWatch()
{
    watch_.reset();
}

void RecorderDevices::Reopen(int rate)
{
    for (int k = 0; k < Count(); ++k) {
        if (!captures_[k] || captures_[k]->Lost())
            continue; // reopened at the new rate when it is back
        try {
            captures_[k]->Reopen(rate, 16);
        } catch (const std::exception& e) {
            ReportFailure("Could not reopen " + active_.NameAt(k), e);
        }
    }
    StopUnneeded();
}

void RecorderDevices::SetGainControl(bool on)
{
    for (auto& capture : captures_)
        if (capture)
            capture->SetAGC(on);
}

bool RecorderDevices::Enumerate()
{
    WriteLog("Audio Devices Enumeration...");
    try {
        found_ = engine::EnumerateDevices(sound_, settings_.CardDevice);
    } catch (const platform::SoundFailure&) {
        // Already logged by the check. A machine without a sound server has no devices: it
        // takes the same path as one whose server lists none.
        found_ = config::DeviceList{};
    }
    active_ = config::DeviceList{};
    // A logger started before its sound server (at boot) waits for the devices it knows.
    if (found_.Count <= 1 && anySaved()) {
        WriteLog("No sound device is there yet; the channels wait for their devices");
        return true;
    }
    if (found_.Count <= 1) {
        Sink().ShowError(kNoDevicesCaption, kNoDevicesText);
        WriteLog("Check the audio devices and restart ORVA");
        return false;
    }
    return true;
}

bool RecorderDevices::open(int slot, int k)
{
    const int rate = config::SampleRateFromIndex(settings_.SamplingRate);
    try {
        // Slot 0 of the enumeration is the primary driver, so slot i is input device i - 1.
        captures_[k] = std::make_unique<engine::DeviceCapture>(sound_, clock_, found_.ids[slot], slot - 1, rate, 2, 16);
        captures_[k]->SetIndex(k);
        captures_[k]->FollowWatchers(watchers_);
        captures_[k]->Level().SelectLine(settings_.MixerLine[k]);
        captures_[k]->SetAGC(settings_.AGCEnabled);
        // A device no channel uses stays quiet until one does (StartRequired): capturing
        // it would only fill the log with its breaks under load.
        if (Used(k))
            captures_[k]->Start();
        return true;
    } catch (const std::exception&) {
        // The sound layer has logged why; the next device takes this slot.
        captures_[k].reset();
        return false;
    }
}

bool RecorderDevices::anySaved() const
{
    const auto& saved = settings_.CardDevice;
    return std::any_of(saved.begin(), saved.begin() + config::kMaxCards,
                       [](const std::string& id) { return !id.empty(); });
}

// A device index keeps its device across runs; one that is missing now (or cannot be opened)
// holds its place, and its channels wait for it while the others record.
void RecorderDevices::OpenAll()
{
    WriteLog("Starting Sound Cards...");
    const std::vector<int> arranged = ArrangeCards(found_, settings_.CardDevice);
    for (int k = 0; k < static_cast<int>(arranged.size()); ++k) {
        const int slot = arranged[k];
        if (slot > 0 && open(slot, k)) {
            active_.names[k] = found_.names[slot];
            active_.ids[k] = found_.ids[slot];
            present_[k] = true;
        } else {
            holdMissing(k, slot > 0 ? found_.ids[slot] : settings_.CardDevice[k]);
            active_.names[k] = slot > 0 ? found_.names[slot] : active_.ids[k];
        }
        active_.Count = k + 1;
    }
    holdUnknown();
    logAll();
}

// A channel may name a device index that no device fills (a file from before devices were
// saved by id, written on another machine): it waits for a device that nothing can identify,
// while the others record.
void RecorderDevices::holdUnknown()
{
    const int number = config::NumberClamped(settings_.Number);
    for (int i = 0; i < number; ++i) {
        const int k = settings_.Channels[i].Card;
        if (k < 0 || k >= config::kMaxCards || captures_[k])
            continue;
        holdMissing(k, std::string());
        active_.names[k].clear();
        active_.Count = std::max(active_.Count, k + 1);
    }
}

void RecorderDevices::holdMissing(int k, const std::string& deviceId)
{
    const int rate = config::SampleRateFromIndex(settings_.SamplingRate);
    captures_[k] =
        std::make_unique<engine::DeviceCapture>(sound_, clock_, deviceId, k, rate, engine::DeviceCapture::Absent{});
    captures_[k]->SetIndex(k);
    captures_[k]->FollowWatchers(watchers_);
    active_.ids[k] = deviceId;
}

void RecorderDevices::logAll()
{
    for (int k = 0; k < active_.Count; ++k)
        log(k);
}

void RecorderDevices::log(int k)
{
    // A channel names its device by this index (Card in config.xml).
    if (!captures_[k])
        return; // an index between devices that no channel uses
    if (captures_[k]->DeviceId().empty() && captures_[k]->Lost())
        WriteLog("Sound card " + std::to_string(k) +
                 ": no such device; its channels wait for it and the others record");
    else
        WriteLog("Sound card " + std::to_string(k) + ": " + active_.names[k] +
                 (captures_[k]->Lost() ? " (not available now; its channels wait for it)" : ""));
}

std::string RecorderDevices::LogName(int k) const
{
    const std::string name = Name(k);
    return name.empty() ? "device " + std::to_string(k) : name;
}

// A device found now that has no index yet takes the next one, opened like those found at
// the start, so a channel can be given it at once.
bool RecorderDevices::adopt(int slot)
{
    const std::string& id = found_.ids[slot];
    for (int k = 0; k < active_.Count; ++k)
        if (active_.ids[k] == id)
            return false;
    const int k = active_.Count;
    if (k >= config::kMaxCards || !open(slot, k))
        return false;
    active_.names[k] = found_.names[slot];
    active_.ids[k] = id;
    active_.Count = k + 1;
    present_[k] = true;
    log(k);
    return true;
}

// Which of the known devices the server lists now; true when that changed.
bool RecorderDevices::notePresence()
{
    bool changed = false;
    for (int k = 0; k < active_.Count; ++k) {
        bool listed = false;
        for (int slot = 1; slot < found_.Count && !listed; ++slot)
            listed = !active_.ids[k].empty() && found_.ids[slot] == active_.ids[k];
        changed = changed || listed != present_[k];
        present_[k] = listed;
    }
    return changed;
}

void RecorderDevices::StartRequired(int k)
{
    // A device that is gone is started by the watch once it is back.
    auto* capture = Opened(k);
    if (!capture || capture->Lost())
        return;
    try {
        capture->Start();
    } catch (const std::exception&) {
        // The sound check has logged why; a command must not throw.
    }
}

void RecorderDevices::StopUnneeded()
{
    for (int k = 0; k < active_.Count; ++k)
        if (!Used(k) && captures_[k])
            captures_[k]->Stop();
}

bool RecorderDevices::Used(int k) const
{
    const int number = config::NumberClamped(settings_.Number);
    for (int i = 0; i < number; ++i)
        if (settings_.Channels[i].Card == k)
            return true;
    return false;
}

void RecorderDevices::DetachAllChannels()
{
    for (auto& capture : captures_)
        if (capture)
            capture->Channels().Clear();
}

void RecorderDevices::Free()
{
    for (auto& capture : captures_) {
        if (!capture)
            continue;
        capture->Stop();
        capture.reset();
    }
}

// A device whose sound server went away has switched its channels off; once the server is
// back, starting one of them opens the device again. Throws while it is still gone (the
// device stays lost).
void RecorderDevices::ReopenLost(int card)
{
    engine::DeviceCapture* capture = Opened(card);
    // Known by no id, the device cannot be told from the primary one: opening that would
    // record the wrong input under the channel's name.
    if (capture && capture->Lost() && capture->DeviceId().empty())
        throw std::runtime_error("sound card " + std::to_string(card) + " is not there");
    if (capture && capture->Lost()) {
        capture->Release();
        capture->ReopenSourceControls();
        capture->Reopen(config::SampleRateFromIndex(settings_.SamplingRate), 16);
    }
}

bool RecorderDevices::HasMixer(int k) const
{
    engine::DeviceCapture* capture = Opened(k);
    return capture && capture->Level().Available();
}

std::vector<std::string> RecorderDevices::Lines(int k) const
{
    engine::DeviceCapture* capture = Opened(k);
    return capture ? capture->Level().Lines() : std::vector<std::string>{};
}

void RecorderDevices::SelectLine(int k, int line)
{
    if (engine::DeviceCapture* capture = Opened(k))
        capture->Level().SelectLine(line);
}

int RecorderDevices::Volume(int k, int channelMode) const
{
    engine::DeviceCapture* capture = Opened(k);
    return capture ? capture->Level().Level(channelMode) : 0;
}

void RecorderDevices::SetVolume(int k, int channelMode, int volume)
{
    if (engine::DeviceCapture* capture = Opened(k))
        capture->Level().SetLevel(channelMode, volume);
}

bool RecorderDevices::LineVolumes(int k, int& left, int& right) const
{
    engine::DeviceCapture* capture = Opened(k);
    return capture && !capture->Level().Levels(left, right);
}

void RecorderDevices::Unmute(int k)
{
    if (engine::DeviceCapture* capture = Opened(k))
        capture->Level().Unmute();
}

} // namespace orva::system
