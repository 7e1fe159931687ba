#include "system/AudioStallWatch.h"

#include "common/EventLog.h"
#include "engine/Channel.h"
#include "engine/DeviceCapture.h"
#include "system/RecordingSystem.h"

#include <algorithm>

namespace orva::system {

AudioStallWatch::AudioStallWatch(const RecordingSystem& recorder, const Devices& devices, const Channels& channels)
    : recorder_(recorder)
    , devices_(devices)
    , channels_(channels)
{
}

void AudioStallWatch::Check(std::int64_t nowMs)
{
    const int count = std::min(recorder_.DeviceCount(), config::kMaxCards);
    for (int k = 0; k < count; ++k)
        checkDevice(k, nowMs);
    for (int k = count; k < config::kMaxCards; ++k)
        slots_[k] = Slot{};
    showOnChannels();
}

void AudioStallWatch::checkDevice(int k, std::int64_t nowMs)
{
    engine::DeviceCapture* capture = devices_[k].get();
    Slot& slot = slots_[k];
    const bool recorded = recorder_.RecordsFrom(k);
    if (capture)
        capture->SetRecorded(recorded); // a channel switched off or moved since the last round
    // A device stopped on purpose has no channel that records from it; one that a recording
    // channel needs but that could not start delivers nothing just the same, and is told.
    if (!capture || capture->Lost() || (capture->Stopped() && !recorded)) {
        slot = Slot{};
        return;
    }
    const std::int64_t last = capture->LastAudioMs(nowMs);
    if (slot.silent) {
        // Told once the capture has taken audio from after the gap, so that the gap ends where
        // that audio was captured, not when a long fragment brought it.
        if (last <= slot.lastAudioMs || capture->CapturedUntilMs() <= slot.lastAudioMs)
            return;
        const std::int64_t since = capture->StretchSinceMs();
        const std::int64_t end = since > slot.lastAudioMs ? since : last;
        const std::int64_t seconds = (end - slot.lastAudioMs + 500) / 1000;
        common::WriteLog("Audio from '" + recorder_.DeviceLogName(k) + "' again after " + std::to_string(seconds) +
                         " s");
        slot = Slot{};
        return;
    }
    // Only a gap in audio that is being recorded is news; the log line stays one per gap.
    if (nowMs - last < kStallMs || !recorded)
        return;
    slot.silent = true;
    slot.lastAudioMs = last;
    common::WriteLog("No audio from '" + recorder_.DeviceLogName(k) + "' for 5 s");
}

// Every round for every channel: a channel moved to another device, or added, follows at once.
void AudioStallWatch::showOnChannels()
{
    const int number = std::min(static_cast<int>(channels_.size()), config::kMaxChannels);
    for (int i = 0; i < number; ++i) {
        const int k = recorder_.Settings().Channels[i].Card;
        if (channels_[i])
            channels_[i]->SetNoAudio(k >= 0 && k < config::kMaxCards && slots_[k].silent);
    }
}

} // namespace orva::system
