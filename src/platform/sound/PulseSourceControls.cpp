/*
 * Keeps a copy of one source's state behind mutex_, so reads and writes answer without asking the
 * server, and runs a writer thread that makes the queued changes on the server. Setters plan a
 * PulseSourceChange against the copy, apply it there at once and merge it into pending_.
 * writerLoop takes pending_, writes it outside the lock, and then takes what the server reports,
 * unless newer changes are pending. Server notifications go through reportSourceChange, which
 * reads the source again, takes that state only while none of these writes is pending or in
 * flight, and reports what differs. Volume reads go through written_, so a level that was written
 * reads back as written.
 */
#include "platform/sound/PulseSourceControls.h"

#include "platform/sound/PulseQueries.h"
#include "platform/sound/PulseSuccess.h"
#include "platform/sound/PulseVolume.h"
#include "platform/sound/SoundLog.h"

#include <pulse/introspect.h>

namespace orva::platform {

PulseSourceControls::PulseSourceControls(std::shared_ptr<PulseContext> context, std::string source,
                                         std::string description)
    : context_(std::move(context))
    , source_(std::move(source))
    , description_(std::move(description))
{
    // Known from the start and started now, so that gain control on a capture thread neither
    // waits for the server nor starts a thread.
    PulseSourceState state;
    // When the query fails, state_ stays empty; ensureKnown or a later notification can fill it,
    // and until then the setters answer WrongState.
    if (!queryState(state))
        state_ = std::move(state);
    // writerLoop blocks on wake_ until a change is pending or ending_ is set.
    writer_.Start("orva-mixer", [this](const std::atomic<bool>&) { writerLoop(); });
    // Last, once every member the listener uses exists.
    listener_ = context_->AddSourceListener([this](std::uint32_t index) { reportSourceChange(index); });
}

PulseSourceControls::~PulseSourceControls()
{
    // The listener goes first. Setting ending_ under the lock then wakes writerLoop, which returns
    // only once pending_ is empty, and Join waits for that.
    context_->RemoveSourceListener(listener_);
    {
        std::lock_guard lock(mutex_);
        ending_ = true; // writes still pending are made first
    }
    wake_.notify_all();
    writer_.Join();
}

std::error_code PulseSourceControls::queryState(PulseSourceState& state)
{
    if (!context_->Alive())
        return SoundError::ServerUnreachable;
    // Queries are refused from the context's loop thread, which WrongState covers.
    if (context_->InLoopThread())
        return SoundError::WrongState;
    std::string name = source_;
    // An empty source_ resolves the server's default source on every query, so a changed default
    // is followed on the next read. A server without a default source gives DeviceGone.
    if (name.empty()) {
        PulseDefaults defaults;
        if (std::error_code r = QueryDefaults(*context_, defaults))
            return r;
        if (defaults.source.empty())
            return SoundError::DeviceGone;
        name = defaults.source;
    }
    return QuerySourceState(*context_, name, state);
}

std::error_code PulseSourceControls::ensureKnown(std::unique_lock<std::mutex>& lock)
{
    // What is known of a source on a server that has gone is no longer true.
    if (!context_->Alive())
        return SoundError::ServerUnreachable;
    if (state_)
        return {};
    // The lock is released around the blocking query. Another thread may fill state_ meanwhile, so
    // the result is stored only if state_ is still empty, and a newer state is kept.
    lock.unlock();
    PulseSourceState state;
    const std::error_code result = queryState(state);
    lock.lock();
    if (result)
        return result;
    if (!state_)
        state_ = std::move(state);
    return {};
}

// For the calls that must not wait: a state lost to a failed read-back comes back through the
// writer's and the notifications' own reads.
std::error_code PulseSourceControls::knownNow() const
{
    if (!context_->Alive())
        return SoundError::ServerUnreachable;
    return state_ ? std::error_code() : make_error_code(SoundError::WrongState);
}

std::error_code PulseSourceControls::Ports(std::vector<SourcePort>& ports)
{
    std::unique_lock lock(mutex_);
    if (std::error_code r = ensureKnown(lock))
        return r;
    ports.clear();
    for (const PulseSourceState::Port& port : state_->ports)
        ports.push_back({port.name, port.description});
    return {};
}

std::error_code PulseSourceControls::ActivePort(std::string& name)
{
    std::unique_lock lock(mutex_);
    if (std::error_code r = ensureKnown(lock))
        return r;
    const int active = state_->activePort;
    // An activePort outside the ports, such as -1 for a source without ports, gives an empty name.
    name = active >= 0 && active < static_cast<int>(state_->ports.size())
               ? state_->ports[static_cast<std::size_t>(active)].name
               : std::string();
    return {};
}

std::error_code PulseSourceControls::SetActivePort(const std::string& name)
{
    std::unique_lock lock(mutex_);
    // Setters use knownNow, not ensureKnown, so they never wait for the server.
    if (std::error_code r = knownNow())
        return r;
    PulseSourceChange change;
    // A name not in the known ports gives DeviceGone, and nothing is queued.
    if (!change.PlanPort(*state_, name))
        return SoundError::DeviceGone;
    enqueue(change, lock);
    return {};
}

std::error_code PulseSourceControls::Volume(SideVolumes& volumes)
{
    std::unique_lock lock(mutex_);
    if (std::error_code r = knownNow())
        return r;
    if (state_->volumes.empty())
        return SoundError::Unsupported;
    // Channels 0 and 1 are the first left and right channels under PlanVolumes' rule that even
    // channels are left and odd ones right. A one-channel source reports that channel for both
    // sides.
    volumes.left = shownLevel(0);
    volumes.right = state_->volumes.size() > 1 ? shownLevel(1) : volumes.left;
    return {};
}

std::int32_t PulseSourceControls::shownLevel(std::size_t channel) const
{
    const pa_volume_t volume = state_->volumes[channel];
    const Written& written = written_[channel];
    // For example, after level 40000 is written, 40000 is returned for as long as the server holds
    // exactly the volume it became, even if that volume converts back to a slightly different
    // level. Once the volume changes, the conversion is used.
    return written.known && written.volume == volume ? written.value : LevelFromVolume(volume);
}

void PulseSourceControls::rememberWritten(SideVolumes sides, const PulseSourceChange& change)
{
    // Only the change's channels are updated. They hold the volumes PlanVolumes chose, including
    // ones it kept unchanged.
    for (std::size_t i = 0; i < change.channels; ++i)
        written_[i] = {true, change.volumes[i], i % 2 == 0 ? sides.left : sides.right};
}

std::error_code PulseSourceControls::SetVolume(SideVolumes volumes)
{
    std::unique_lock lock(mutex_);
    if (std::error_code r = knownNow())
        return r;
    PulseSourceChange change;
    if (!change.PlanVolumes(*state_, volumes))
        return SoundError::InvalidArgument;
    rememberWritten(volumes, change);
    enqueue(change, lock);
    return {};
}

std::error_code PulseSourceControls::Muted(bool& muted)
{
    std::unique_lock lock(mutex_);
    if (std::error_code r = knownNow())
        return r;
    muted = state_->mute;
    return {};
}

std::error_code PulseSourceControls::SetMuted(bool muted)
{
    std::unique_lock lock(mutex_);
    if (std::error_code r = knownNow())
        return r;
    PulseSourceChange change;
    change.PlanMute(muted);
    enqueue(change, lock);
    return {};
}

void PulseSourceControls::enqueue(const PulseSourceChange& change, std::unique_lock<std::mutex>& lock)
{
    // The known state changes before the writer runs, so reads return the promised values at once.
    // Merge keeps one pending value per control, the latest.
    change.ApplyTo(*state_);
    pending_.Merge(change);
    // The lock is released before the notify, so the woken writer can take mutex_ at once. The
    // caller's lock is returned unlocked.
    lock.unlock();
    wake_.notify_all();
}

void PulseSourceControls::writerLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // The wait ends when there is work or when the object is ending.
        wake_.wait(lock, [this] { return ending_ || pending_.Any(); });
        if (!pending_.Any())
            return; // ending, nothing left to write
        // The pending change is taken whole and cleared, so setters called during the write build
        // a new pending_ that the next pass makes.
        const PulseSourceChange change = pending_;
        pending_ = PulseSourceChange{};
        // The name and ports are copied under the lock, because state_ may be replaced while the
        // write runs unlocked. An empty state_ means the source is gone, and the change is only
        // logged.
        const std::string source = state_ ? state_->name : std::string();
        const std::vector<PulseSourceState::Port> ports =
            state_ ? state_->ports : std::vector<PulseSourceState::Port>{};
        writing_ = true;
        lock.unlock();
        if (source.empty())
            SoundLog("A mixer change was not made: its source has gone from the sound server");
        else
            write(source, ports, change);
        PulseSourceState now;
        // The source is read back after every pass, even one whose write failed, so a refused
        // write gives way to what the server holds.
        const bool found = !queryState(now);
        lock.lock();
        // writing_ is cleared under the same lock as the state update, so reportSourceChange sees
        // either a write in flight or the refreshed state.
        writing_ = false;
        // From here the state is the server's again (a refused write is undone by it); newer
        // writes still to come keep what they promised until they are made.
        if (!pending_.Any())
            state_ = found ? std::optional<PulseSourceState>(std::move(now)) : std::nullopt;
    }
}

void PulseSourceControls::write(const std::string& source, const std::vector<PulseSourceState::Port>& ports,
                                const PulseSourceChange& change)
{
    pa_context* raw = context_->Raw();
    const auto check = [&](pa_operation* operation, PulseSuccess& reply, const char* what) {
        if (!context_->Wait(operation) || !reply.success) {
            SoundLog("Could not set the " + std::string(what) + " of source '" + source +
                     "': " + context_->LastErrorText());
        }
    };
    // All three requests run under the context lock, and each waits for its answer before the next
    // is sent. A failure is only logged, so the remaining controls are still written.
    PulseContext::Lock lock(*context_);
    if (change.setVolumes) {
        pa_cvolume volume;
        volume.channels = change.channels;
        for (std::uint8_t i = 0; i < change.channels; ++i)
            volume.values[i] = change.volumes[i];
        PulseSuccess reply{context_.get()};
        check(pa_context_set_source_volume_by_name(raw, source.c_str(), &volume, PulseSuccess::OnContext, &reply),
              reply, "volume");
    }
    if (change.setMute) {
        PulseSuccess reply{context_.get()};
        check(pa_context_set_source_mute_by_name(raw, source.c_str(), change.mute ? 1 : 0, PulseSuccess::OnContext,
                                                 &reply),
              reply, "mute");
    }
    // The port goes by name, taken from the ports copied with the change. An index beyond them is
    // skipped.
    if (change.port >= 0 && change.port < static_cast<int>(ports.size())) {
        PulseSuccess reply{context_.get()};
        const std::string& port = ports[static_cast<std::size_t>(change.port)].name;
        check(pa_context_set_source_port_by_name(raw, source.c_str(), port.c_str(), PulseSuccess::OnContext, &reply),
              reply, "port");
    }
}

void PulseSourceControls::reportSourceChange(std::uint32_t index)
{
    std::optional<PulseSourceState> before;
    {
        std::lock_guard lock(mutex_);
        // Notifications for other sources are dropped by index. While no state is known, every
        // notification leads to a read.
        if (state_ && state_->index != index)
            return; // another source
        before = state_;
    }
    PulseSourceState now;
    std::optional<PulseSourceState> after;
    // The read runs outside the lock because it waits for the server. A failed read leaves after
    // empty, so the source counts as gone.
    if (!queryState(now))
        after = std::move(now);
    {
        std::lock_guard lock(mutex_);
        // While our own writes are on their way the state holds what they will make it; the
        // writer reads the server back once they are made.
        if (pending_.Any() || writing_)
            return;
        state_ = after;
    }
    if (before != after)
        report(before, after);
}

void PulseSourceControls::report(const std::optional<PulseSourceState>& before,
                                 const std::optional<PulseSourceState>& after)
{
    // Handlers run here, outside the lock, so they may read the controls again.
    const bool samePorts = before && after && before->ports == after->ports;
    // Gaining or losing the source, or a changed port list, reports Ports. A move of the active
    // port is reported separately only when the lists are identical.
    if (!samePorts)
        Report(SourceChange::Ports);
    else if (before->activePort != after->activePort)
        Report(SourceChange::ActivePort);
    // Volume and mute are compared only when both states exist, so a source appearing or vanishing
    // reports Ports alone.
    if (!before || !after)
        return;
    if (before->volumes != after->volumes)
        Report(SourceChange::Volume);
    if (before->mute != after->mute)
        Report(SourceChange::Mute);
}

} // namespace orva::platform
