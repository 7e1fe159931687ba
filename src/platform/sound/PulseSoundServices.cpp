/*
 * Provides the sound services over PulseAudio connections. Each call first gets a live context
 * through connection, which reconnects when the kept one is lost and, after a server stalled,
 * refuses to try again for a quiet period. The call then asks the server and either lists devices
 * through announce or checks that the named device exists before building the device object on
 * that context. Capture, source controls and the lists share context_, while playback uses
 * playbackContext_. The mutex guards only the two slots and quietUntil_; queries run afterwards
 * with the context's own lock.
 */
#include "platform/sound/PulseSoundServices.h"

#include "platform/sound/PulseCaptureDevice.h"
#include "platform/sound/PulseSourceControls.h"
#include "platform/sound/PulsePlaybackDevice.h"
#include "platform/sound/PulseQueries.h"
#include "platform/sound/SoundLog.h"

#include <algorithm>
#include <vector>

namespace orva::platform {

namespace {

constexpr std::chrono::seconds kQuietAfterStall{10};

const PulseDeviceEntry* findByName(const std::vector<PulseDeviceEntry>& entries, const std::string& name)
{
    auto it = std::find_if(entries.begin(), entries.end(), [&](const PulseDeviceEntry& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
}

std::string defaultDescription(const PulseDeviceEntry& entry)
{
    return "Default (" + entry.description + ")";
}

// The default slot stands for whichever device the server uses by default; a server without a
// default of that kind takes the first device.
const PulseDeviceEntry* defaultEntry(const std::vector<PulseDeviceEntry>& entries, const std::string& defaultName)
{
    if (const PulseDeviceEntry* entry = findByName(entries, defaultName))
        return entry;
    // An empty list gives nullptr, so nothing is announced.
    return entries.empty() ? nullptr : &entries.front();
}

// The callback runs with no lock held, so it may call back into the sound layer.
void announce(const std::vector<PulseDeviceEntry>& entries, const PulseDeviceEntry* byDefault,
              const DeviceCallback& callback)
{
    if (!byDefault)
        return;
    // The default slot comes first with id "" and the real device's name; a false return stops the
    // listing.
    if (!callback({"", defaultDescription(*byDefault), byDefault->name, false}))
        return;
    // Every device follows under its own name, so the default one appears twice.
    for (const PulseDeviceEntry& entry : entries)
        if (!callback({entry.name, entry.description, entry.name, entry.monitor}))
            return;
}

} // namespace

void PulseSoundServices::holdOff()
{
    // E.g. a stall at time t refuses new connections until t plus 10 seconds.
    quietUntil_ = std::chrono::steady_clock::now() + kQuietAfterStall;
}

std::error_code PulseSoundServices::connection(std::shared_ptr<PulseContext>& slot, std::shared_ptr<PulseContext>& out)
{
    // Serialises the slots and quietUntil_ across callers.
    std::lock_guard lock(mutex_);
    if (!slot || !slot->Alive()) {
        // Objects made over a lost connection keep it alive for themselves; new ones get a
        // fresh one.
        const bool stalled = slot && slot->Unanswered();
        slot.reset();
        if (stalled)
            holdOff();
        // During the quiet period no connection is tried.
        if (std::chrono::steady_clock::now() < quietUntil_)
            return SoundError::ServerUnreachable;
        bool unanswered = false;
        const std::error_code result = PulseContext::Connect(slot, &unanswered);
        if (unanswered)
            holdOff();
        if (result)
            return result;
    }
    // out shares the connection, keeping it alive for the caller's objects even if the slot is
    // replaced later.
    out = slot;
    return {};
}

std::error_code PulseSoundServices::captureSources(std::shared_ptr<PulseContext>& context, PulseDefaults& defaults,
                                                   std::vector<PulseDeviceEntry>& sources)
{
    std::error_code result = connection(context_, context);
    if (!result)
        result = QueryDefaults(*context, defaults);
    if (!result)
        result = QueryCaptureSources(*context, sources);
    return result;
}

std::error_code PulseSoundServices::EnumerateCapture(const DeviceCallback& callback)
{
    std::shared_ptr<PulseContext> context;
    PulseDefaults defaults;
    std::vector<PulseDeviceEntry> sources;
    if (const std::error_code result = captureSources(context, defaults, sources))
        return result;
    // Announcement runs after the services' mutex is released.
    announce(sources, defaultEntry(sources, defaults.source), callback);
    return {};
}

std::error_code PulseSoundServices::EnumeratePlayback(const DeviceCallback& callback)
{
    std::shared_ptr<PulseContext> context;
    std::error_code result = connection(context_, context);
    PulseDefaults defaults;
    std::vector<PulseDeviceEntry> sinks;
    if (!result)
        result = QueryDefaults(*context, defaults);
    if (!result)
        result = QuerySinks(*context, sinks);
    if (result)
        return result;
    announce(sinks, defaultEntry(sinks, defaults.sink), callback);
    return {};
}

std::error_code PulseSoundServices::CreateCapture(const std::string& id, std::unique_ptr<CaptureDevice>& out)
{
    out.reset();
    std::shared_ptr<PulseContext> context;
    std::error_code result = connection(context_, context);
    std::vector<PulseDeviceEntry> sources;
    if (!result)
        result = QueryCaptureSources(*context, sources);
    if (result)
        return result;
    // An empty id needs only some source; a named one must match exactly.
    if (id.empty() ? sources.empty() : !findByName(sources, id)) {
        SoundLog(id.empty() ? std::string("The sound server has no source to record from")
                            : "The sound server has no source named '" + id + "'");
        return SoundError::DeviceGone;
    }
    // The id is passed as given, so an empty one stays empty.
    out = std::make_unique<PulseCaptureDevice>(context, id, clock_);
    return {};
}

std::error_code PulseSoundServices::CreatePlayback(const std::string& id, std::unique_ptr<PlaybackDevice>& out)
{
    out.reset();
    std::shared_ptr<PulseContext> context;
    // Playback takes its own connection slot.
    std::error_code result = connection(playbackContext_, context);
    std::vector<PulseDeviceEntry> sinks;
    if (!result)
        result = QuerySinks(*context, sinks);
    if (result)
        return result;
    if (id.empty() ? sinks.empty() : !findByName(sinks, id)) {
        SoundLog(id.empty() ? std::string("The sound server has no sink to play on")
                            : "The sound server has no sink named '" + id + "'");
        return SoundError::DeviceGone;
    }
    out = std::make_unique<PulsePlaybackDevice>(context, id);
    return {};
}

std::error_code PulseSoundServices::OpenSourceControls(const std::string& captureId,
                                                       std::unique_ptr<SourceControls>& out)
{
    std::shared_ptr<PulseContext> context;
    PulseDefaults defaults;
    std::vector<PulseDeviceEntry> sources;
    if (const std::error_code result = captureSources(context, defaults, sources))
        return result;
    // An empty id resolves to the server's default source, or the first one, only for its
    // description.
    const PulseDeviceEntry* entry =
        captureId.empty() ? defaultEntry(sources, defaults.source) : findByName(sources, captureId);
    if (!entry)
        return SoundError::DeviceGone;
    // captureId is passed unchanged, so an empty one keeps following the server's default.
    out = std::make_unique<PulseSourceControls>(context, captureId, entry->description);
    return {};
}

} // namespace orva::platform
