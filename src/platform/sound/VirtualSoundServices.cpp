/*
 * Keeps the added inputs and outputs plus a primary output, hands out devices for them by id, and
 * moves virtual time on for all of them. Ids come from the list length at the time of adding. The
 * empty id picks the first input or the primary output. AdvanceMs is driven either directly or by
 * a followed ManualClock, whose listener turns each new tick into the step since the previous one.
 * Lookups and advances copy the lists under the mutex and work on the copies outside it.
 */
#include "platform/sound/VirtualSoundServices.h"

#include "platform/sound/VirtualCaptureDevice.h"
#include "platform/sound/VirtualSourceControls.h"
#include "platform/sound/VirtualPlaybackDevice.h"

namespace orva::platform {

namespace {
constexpr const char* kPrimaryCapture = "Primary Sound Capture Driver";
constexpr const char* kPrimaryPlayback = "Primary Sound Driver";
constexpr const char* kModule = "virtual";
} // namespace

VirtualSoundServices::VirtualSoundServices(const Clock& clock)
    : primaryOutput_(std::make_shared<VirtualPlaybackOutput>("", kPrimaryPlayback))
    , tickClock_(clock)
{
}

VirtualSoundServices::~VirtualSoundServices()
{
    StopFollowingClock();
}

std::shared_ptr<VirtualCaptureSource>
VirtualSoundServices::AddCaptureDevice(const std::string& description, VirtualSignal signal,
                                       std::shared_ptr<VirtualSourceSettings> controls)
{
    std::lock_guard lock(mutex_);
    // The number is the count before adding plus one, so the third input added is "virtual-in-3".
    const std::string id = "virtual-in-" + std::to_string(sources_.size() + 1);
    sources_.push_back(std::make_shared<VirtualCaptureSource>(id, description, std::move(signal), std::move(controls)));
    return sources_.back();
}

std::shared_ptr<VirtualPlaybackOutput> VirtualSoundServices::AddPlaybackDevice(const std::string& description)
{
    std::lock_guard lock(mutex_);
    const std::string id = "virtual-out-" + std::to_string(outputs_.size() + 1);
    outputs_.push_back(std::make_shared<VirtualPlaybackOutput>(id, description));
    return outputs_.back();
}

void VirtualSoundServices::AdvanceMs(std::int64_t ms)
{
    std::vector<std::shared_ptr<VirtualCaptureSource>> sources;
    std::vector<std::shared_ptr<VirtualPlaybackOutput>> outputs;
    {
        std::lock_guard lock(mutex_);
        // Copies are taken so devices advance without this mutex held. Inputs move before outputs,
        // and the primary output goes last.
        sources = sources_;
        outputs = outputs_;
        outputs.push_back(primaryOutput_);
    }
    for (auto& s : sources)
        s->AdvanceMs(ms);
    for (auto& o : outputs)
        o->AdvanceMs(ms);
}

void VirtualSoundServices::FollowClock(ManualClock& clock)
{
    // Following a new clock first drops any earlier listener, so only one clock drives the
    // services at a time.
    StopFollowingClock();
    clock_ = &clock;
    // Starting from the clock's current tick makes the first step only the time passed since
    // FollowClock. For example, ticks of 100 and then 130 advance time by 30 ms.
    lastTick_ = clock.TickMs();
    listener_ = clock.AddListener([this](std::int64_t tick) {
        const std::int64_t step = tick - lastTick_;
        lastTick_ = tick;
        AdvanceMs(step);
    });
}

void VirtualSoundServices::StopFollowingClock()
{
    if (clock_)
        clock_->RemoveListener(listener_);
    clock_ = nullptr;
}

std::error_code VirtualSoundServices::EnumerateCapture(const DeviceCallback& callback)
{
    std::vector<std::shared_ptr<VirtualCaptureSource>> sources;
    {
        std::lock_guard lock(mutex_);
        sources = sources_;
    }
    // The primary entry is offered first; if the callback declines it, no input is listed. The
    // injected result is returned even when listing stopped early.
    if (callback(SoundDeviceInfo{"", kPrimaryCapture, "", false})) {
        for (const auto& s : sources)
            if (!callback(SoundDeviceInfo{s->Id(), s->Description(), kModule, s->IsMonitor()}))
                break;
    }
    return enumerateResult_;
}

std::shared_ptr<VirtualCaptureSource> VirtualSoundServices::findSource(const std::string& id) const
{
    std::lock_guard lock(mutex_);
    // The empty id stands for the first input added. With no inputs nothing is found, and callers
    // answer DeviceGone.
    if (id.empty())
        return sources_.empty() ? nullptr : sources_.front();
    for (const auto& s : sources_)
        if (s->Id() == id)
            return s;
    return nullptr;
}

std::error_code VirtualSoundServices::CreateCapture(const std::string& id, std::unique_ptr<CaptureDevice>& out)
{
    std::shared_ptr<VirtualCaptureSource> source = findSource(id);
    if (!source)
        return SoundError::DeviceGone;
    if (std::error_code r = source->Failure(VirtualCaptureOp::CreateCapture))
        return r;
    out = std::make_unique<VirtualCaptureDevice>(std::move(source), tickClock_);
    return {};
}

std::error_code VirtualSoundServices::OpenSourceControls(const std::string& captureId,
                                                         std::unique_ptr<SourceControls>& out)
{
    std::shared_ptr<VirtualCaptureSource> source = findSource(captureId);
    if (!source)
        return SoundError::DeviceGone;
    // An input added without settings has no controls to open.
    if (!source->Controls())
        return SoundError::Unsupported;
    out = std::make_unique<VirtualSourceControls>(source->Controls());
    return {};
}

std::error_code VirtualSoundServices::EnumeratePlayback(const DeviceCallback& callback)
{
    std::vector<std::shared_ptr<VirtualPlaybackOutput>> outputs;
    {
        std::lock_guard lock(mutex_);
        outputs = outputs_;
    }
    if (callback(SoundDeviceInfo{"", kPrimaryPlayback, "", false})) {
        for (const auto& o : outputs)
            if (!callback(SoundDeviceInfo{o->Id(), o->Description(), kModule, false}))
                break;
    }
    return {};
}

std::shared_ptr<VirtualPlaybackOutput> VirtualSoundServices::findOutput(const std::string& id) const
{
    std::lock_guard lock(mutex_);
    // Unlike inputs, the empty id always finds something here: the primary output.
    if (id.empty())
        return primaryOutput_;
    for (const auto& o : outputs_)
        if (o->Id() == id)
            return o;
    return nullptr;
}

std::error_code VirtualSoundServices::CreatePlayback(const std::string& id, std::unique_ptr<PlaybackDevice>& out)
{
    std::shared_ptr<VirtualPlaybackOutput> output = findOutput(id);
    if (!output)
        return SoundError::DeviceGone;
    // A failure set on this output makes creation answer that error before any device exists.
    if (std::error_code r = output->Failure(VirtualPlaybackOp::CreatePlayback))
        return r;
    out = std::make_unique<VirtualPlaybackDevice>(std::move(output));
    return {};
}

} // namespace orva::platform
