/*
 * Keeps the recorder's Channel objects in step with the channel entries of the settings record,
 * index for index: list_[i] belongs to Channels[i], and Add and Remove leave Number equal to the
 * list's length. Each channel is made from its entry, bound to a device opened by RecorderDevices,
 * and given the writer and compression queue of RecordingServices. Start, Stop, Add, Change and
 * Remove report trouble through ReportFailure or Refuse and return a result. CreateAll logs the
 * cause and throws a fixed message instead.
 */
#include "system/RecorderChannels.h"

#include "common/EventLog.h"
#include "compress/CompressionQueue.h"
#include "engine/RecordingWriter.h"
#include "engine/Channel.h"
#include "engine/DeviceCapture.h"
#include "system/CommandFailure.h"
#include "system/RecorderDevices.h"
#include "system/RecorderSettings.h"
#include "system/RecordingServices.h"
#include "system/RecordingSystem.h"

#include <stdexcept>

namespace orva::system {

using common::WriteLog;

RecorderChannels::RecorderChannels(RecorderSettings& settings, RecorderDevices& devices, RecordingServices& services,
                                   const platform::Clock& clock)
    : settings_(settings)
    , devices_(devices)
    , services_(services)
    , clock_(clock)
{
}

RecorderChannels::~RecorderChannels() = default;

void RecorderChannels::Clear()
{
    list_.clear();
}

engine::Channel* RecorderChannels::At(int i) const
{
    // Any index outside the list, negatives included, gives nullptr. The index methods below then
    // return false or an empty state.
    return (i >= 0 && i < Count()) ? list_[i].get() : nullptr;
}

void RecorderChannels::create(int i)
{
    const config::ChannelEntry& e = settings_.Record().Channels[i];
    engine::DeviceCapture* device = devices_.Opened(e.Card);
    // The entry's card must already be open; a closed one is thrown as an error for the caller to
    // report.
    if (!device)
        throw std::runtime_error("no opened device " + std::to_string(e.Card));
    auto channel = std::make_unique<engine::Channel>(e.Name, *device, common::SideFromInt(e.Ch), services_.Writer(),
                                                     services_.Queue(), clock_);
    channel->SetIndex(i);
    applyEntry(*channel, e);
    // ref stays valid after the unique_ptr moves into list_, so the channel is attached only once
    // the list owns it.
    engine::Channel& ref = *channel;
    list_.push_back(std::move(channel));
    ref.Attach(*device);
    device->Level().SetLevel(e.Ch, e.Volume);
    device->Level().SelectLine(settings_.Record().MixerLine[config::ClampIndex(e.Card, config::kMaxChannels)]);
}

void RecorderChannels::CreateAll()
{
    WriteLog("Starting Channels...");
    const int number = settings_.Record().Number;
    for (int i = 0; i < number; ++i) {
        try {
            create(i);
        } catch (const std::exception& e) {
            // The message box keeps its fixed text; the log keeps the cause.
            WriteLog("Failed to create channel " + settings_.Record().Channels[i].Name + ": " + e.what());
            throw std::runtime_error("Failed to create channel");
        }
    }
}

bool RecorderChannels::AnyCanRecord() const
{
    if (list_.empty())
        return true; // nothing asked to record
    for (int i = 0; i < Count(); ++i) {
        const engine::DeviceCapture* capture = devices_.Opened(settings_.Record().Channels[i].Card);
        if (capture && !capture->Lost())
            return true;
    }
    return false;
}

bool RecorderChannels::Start(int index)
{
    engine::Channel* channel = At(index);
    if (!channel)
        return false;
    // At has already confirmed that index is within Count, so this reads the entry that belongs to
    // the channel.
    const int card = settings_.Record().Channels[config::ClampIndex(index, config::kMaxChannels)].Card;
    try {
        devices_.ReopenLost(card);
    } catch (const std::exception& e) {
        // Still gone: the channel stays off rather than record nothing, and starts once the
        // device is back.
        channel->AwaitDevice();
        ReportFailure("Could not start " + channel->Name(), e);
        return false;
    }
    // From its first audio on, breaks in it are news (the device watch turns this off again).
    if (engine::DeviceCapture* device = devices_.Opened(card))
        device->SetRecorded(true);
    try {
        channel->Start();
    } catch (const std::exception& e) {
        // The channel stays switched on and tries again by itself; the user learns why.
        ReportFailure("Could not start " + channel->Name(), e);
    }
    // The result is the channel's state after the attempt, so a start that threw can still return
    // true while the channel retries.
    return channel->SwitchedOn();
}

bool RecorderChannels::Stop(int index)
{
    engine::Channel* channel = At(index);
    if (!channel)
        return false;
    try {
        channel->Stop();
    } catch (const std::exception& e) {
        // The audio file is closed whatever happened to its sidecar; this one recording's
        // trouble must not end the program or keep the channel from stopping.
        ReportFailure("Could not finish the recording of " + channel->Name(), e);
    }
    // True when the channel ended switched off, even if finishing the recording threw.
    return !channel->SwitchedOn();
}

void RecorderChannels::StartAll()
{
    // Start reports its own failures, so one channel that cannot start does not keep the others
    // from starting.
    for (int i = 0; i < Count(); ++i)
        if (!list_[i]->SwitchedOn())
            Start(i);
}

void RecorderChannels::StopAll()
{
    // A channel waiting for its device is stopped too: it must not start when the device returns.
    for (int i = 0; i < Count(); ++i)
        if (list_[i]->SwitchedOn() || list_[i]->AwaitingDevice())
            Stop(i);
}

bool RecorderChannels::RecordsFrom(int k) const
{
    // k is a card number; any channel on that card that is switched on makes this true.
    for (int i = 0; i < Count(); ++i)
        if (settings_.Record().Channels[i].Card == k && list_[i] && list_[i]->SwitchedOn())
            return true;
    return false;
}

// What a channel takes from its entry while it runs; the device and the side are handled by
// the caller, because changing them closes the open file.
void RecorderChannels::applyEntry(engine::Channel& channel, const config::ChannelEntry& entry)
{
    channel.SetName(entry.Name);
    channel.SetFolder(entry.Folder);
    channel.SetMode(common::RecordModeFromInt(entry.Mode));
    channel.SetVOXLevel(entry.VOXLevel);
    channel.SetVOXTime(entry.VOXTime);
    channel.SetMinimumLength(entry.DelIfSmaller);
    channel.SetPreRoll(entry.PreRoll);
}

void RecorderChannels::moveToDevice(engine::Channel& channel, int from, int to)
{
    engine::DeviceCapture* target = devices_.Opened(to);
    channel.Detach();
    channel.SetFormat(target->Format()); // closes and hands on the open file
    channel.Attach(*target);
    // The target device is asked to run only when it differs from the old one. Change then calls
    // StopUnneeded for the device that was left.
    if (devices_.Opened(from) != target)
        devices_.StartRequired(to);
}

bool RecorderChannels::Add(const config::ChannelEntry& entry)
{
    const int index = Count();
    if (index >= config::kMaxChannels)
        return Refuse("No more than 64 channels can record.");
    if (!devices_.Opened(entry.Card))
        return Refuse("The device of the channel " + entry.Name + " is not open.");
    // The entry is stored and Number raised before create, because create reads the entry from the
    // settings record. On failure Number drops back, so the slot is not counted.
    settings_.Record().Channels[index] = entry;
    settings_.Record().Number = index + 1;
    try {
        create(index);
    } catch (const std::exception& e) {
        settings_.Record().Number = index;
        ReportFailure("Failed to create channel " + entry.Name, e);
        return false;
    }
    devices_.StartRequired(entry.Card);
    return true;
}

bool RecorderChannels::Change(int index, const config::ChannelEntry& entry)
{
    engine::Channel* channel = At(index);
    if (!channel)
        return false;
    if (!devices_.Opened(entry.Card))
        return Refuse("The device of the channel " + entry.Name + " is not open.");
    config::ChannelEntry& stored = settings_.Record().Channels[index];
    const int oldCard = stored.Card;
    const int oldSide = stored.Ch;
    // The old card and side are saved first, because stored is overwritten here and the
    // comparisons below still need them.
    stored = entry;
    applyEntry(*channel, entry);
    // Side and device change only when they differ, as changing either closes the open file.
    if (entry.Ch != oldSide)
        channel->SetCh(common::SideFromInt(entry.Ch));
    if (entry.Card != oldCard)
        moveToDevice(*channel, oldCard, entry.Card);
    devices_.Opened(entry.Card)->Level().SetLevel(entry.Ch, entry.Volume);
    devices_.StopUnneeded();
    return true;
}

bool RecorderChannels::Remove(int index)
{
    engine::Channel* channel = At(index);
    if (!channel)
        return false;
    // The recording is finished while the channel is still attached; erase then destroys it.
    Stop(index);
    channel->Detach();
    list_.erase(list_.begin() + index);
    auto& entries = settings_.Record().Channels;
    // Later entries move down one place so they stay aligned with list_, and the last slot is
    // reset. Removing 1 of 3 channels moves entry 2 into slot 1, and Number becomes 2.
    for (int i = index; i + 1 < config::kMaxChannels; ++i)
        entries[i] = entries[i + 1];
    entries[config::kMaxChannels - 1] = config::ChannelEntry{};
    settings_.Record().Number = Count();
    // The channels after the removed one take their new positions as their index.
    for (int i = index; i < Count(); ++i)
        list_[i]->SetIndex(i);
    return true;
}

ChannelState RecorderChannels::StateOf(int index) const
{
    // An index with no channel gets this default state.
    ChannelState s;
    const engine::Channel* channel = At(index);
    if (!channel)
        return s;
    const config::ChannelEntry& e = settings_.Record().Channels[config::ClampIndex(index, config::kMaxChannels)];
    s.name = e.Name;
    s.device = e.Card;
    s.deviceName = devices_.Name(e.Card);
    s.side = channel->Side();
    s.mode = channel->RecordMode();
    s.status = channel->ShownStatus();
    s.switchedOn = channel->SwitchedOn();
    s.awaitingDevice = channel->AwaitingDevice();
    s.noAudio = channel->NoAudio();
    s.peak = channel->LastPeak();
    s.threshold = channel->Threshold();
    s.file = channel->OpenFile();
    return s;
}

} // namespace orva::system
