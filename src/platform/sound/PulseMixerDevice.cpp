/*
 * Keeps a local copy of one PulseAudio source's state so that mixer reads and writes return
 * without waiting for the server. Reads fill the copy once, through ensureKnown or ReadTree.
 * SetControlValues plans a change with PulseMixerTree, applies it to the copy and merges it into
 * pending_; the writer thread drains pending_ by making the requests and reading the server back.
 * Source notifications reach onSourceChanged on the dispatcher thread, which refreshes the copy
 * unless this mixer's own writes are under way, then reports the differences. mutex_ guards the
 * shared fields, and every server query or request is made with it released.
 */
#include "platform/sound/PulseMixerDevice.h"

#include "platform/WorkerThread.h"

#include "platform/sound/PulseQueries.h"
#include "platform/sound/SoundLog.h"

#include <pulse/introspect.h>

namespace orva::platform {

namespace {

// Carries one request's success flag back from the loop thread; it lives on write's stack while
// its Wait runs.
struct SuccessReply {
    PulseContext* context;
    bool success = false;
};

// Runs on the loop thread; Signal wakes the Wait in write, which then reads success.
void onSuccess(pa_context*, int success, void* data)
{
    auto* reply = static_cast<SuccessReply*>(data);
    reply->success = success != 0;
    reply->context->Signal();
}

} // namespace

PulseMixerDevice::PulseMixerDevice(std::shared_ptr<PulseContext> context, std::string source, std::string productName)
    : context_(std::move(context))
    , source_(std::move(source))
    , productName_(std::move(productName))
{
}

PulseMixerDevice::~PulseMixerDevice()
{
    // Removed first: once Remove returns, the notification thread is not inside onSourceChanged
    // and will not enter it again.
    if (listener_)
        context_->RemoveSourceListener(listener_);
    {
        std::lock_guard lock(mutex_);
        ending_ = true; // writes still pending are made first
    }
    wake_.notify_all();
    // Waits for writerLoop, which makes any pending change before it acts on ending_.
    writer_.Join();
}

bool PulseMixerDevice::queryState(PulseSourceState& state)
{
    // A synchronous query on the loop thread would wait for itself. An empty source_ is resolved
    // to the server's default source on every call, so a changed default is followed.
    if (!context_->Alive() || context_->InLoopThread())
        return false;
    std::string name = source_;
    if (name.empty()) {
        PulseDefaults defaults;
        if (QueryDefaults(*context_, defaults) || defaults.source.empty())
            return false;
        name = defaults.source;
    }
    return !QuerySourceState(*context_, name, state);
}

bool PulseMixerDevice::ensureKnown(std::unique_lock<std::mutex>& lock)
{
    // What is known of a source on a server that has gone is no longer true.
    if (!context_->Alive())
        return false;
    if (state_)
        return true;
    // The lock is dropped for the server round trip so that readers on the capture thread are not
    // held behind it. Another thread may set state_ meanwhile, through an applied write or
    // ReadTree; that state is kept, since it may hold changes not yet made on the server.
    lock.unlock();
    PulseSourceState state;
    const bool found = queryState(state);
    lock.lock();
    if (!found)
        return false;
    if (!state_)
        state_ = std::move(state);
    if (!tree_)
        tree_.emplace(*state_);
    return true;
}

std::vector<MixerDestinationInfo> PulseMixerDevice::ReadTree()
{
    // Unlike ensureKnown, this replaces both tree and state with the server's current answer, and
    // starts following notifications once a tree exists.
    PulseSourceState state;
    if (!queryState(state))
        return {};
    std::vector<MixerDestinationInfo> tree;
    {
        std::lock_guard lock(mutex_);
        tree_.emplace(state);
        state_ = std::move(state);
        tree.push_back(tree_->Destination());
    }
    follow();
    return tree;
}

bool PulseMixerDevice::GetControlValues(std::uint32_t controlId, std::vector<std::int32_t>& values)
{
    std::unique_lock lock(mutex_);
    if (!ensureKnown(lock))
        return false;
    if (!tree_->Read(controlId, *state_, values))
        return false;
    // Only volume controls are adjusted, because written_ records volumes alone.
    if (tree_->RoleOf(controlId) == PulseMixerTree::Role::Volume)
        showWritten(values);
    return true;
}

// Per channel: while the server still holds the volume a value was written as, the written value
// is returned instead of the one derived from that volume. E.g. a value written as server volume V
// reads back unchanged while volumes[i] == V; once anyone moves the volume, the derived value
// shows again.
void PulseMixerDevice::showWritten(std::vector<std::int32_t>& values) const
{
    for (std::size_t i = 0; i < values.size() && i < state_->volumes.size() && i < written_.size(); ++i)
        if (written_[i].known && written_[i].volume == state_->volumes[i])
            values[i] = written_[i].value;
}

void PulseMixerDevice::rememberWritten(const std::vector<std::int32_t>& values, const PulseMixerTree::Change& change)
{
    // Only the first min(values.size(), change.channels) channels are recorded; the others keep
    // their earlier entry.
    for (std::size_t i = 0; i < values.size() && i < change.channels; ++i)
        written_[i] = {true, change.volumes[i], values[i]};
}

bool PulseMixerDevice::SetControlValues(std::uint32_t controlId, const std::vector<std::int32_t>& values)
{
    std::unique_lock lock(mutex_);
    if (!ensureKnown(lock))
        return false;
    PulseMixerTree::Change change;
    // Plan turns the mixer values into server terms. Apply then updates the local state at once,
    // so the next read already sees the write before the server has made it.
    if (!tree_->Plan(controlId, values, *state_, change))
        return false;
    if (change.setVolumes)
        rememberWritten(values, change);
    PulseMixerTree::Apply(change, *state_);
    merge(change);
    // The writer thread is started by the first write.
    if (!writer_.Running())
        startWriter();
    // Unlocked before notifying, so the woken writer does not block on mutex_ straight away.
    lock.unlock();
    wake_.notify_all();
    return true;
}

bool PulseMixerDevice::GetSelectorItems(std::uint32_t controlId, std::vector<MixerSelectorItem>& items)
{
    std::unique_lock lock(mutex_);
    if (!ensureKnown(lock))
        return false;
    return tree_->Items(controlId, items);
}

void PulseMixerDevice::merge(const PulseMixerTree::Change& change)
{
    // Later writes win; what has not been written yet is written once, with its latest value.
    PulseMixerTree::Change& pending = pending_.change;
    // E.g. volume A, then mute on, then volume B, all before the writer wakes, leave one pending
    // change: volumes B with mute on.
    if (change.setVolumes) {
        pending.setVolumes = true;
        pending.channels = change.channels;
        pending.volumes = change.volumes;
    }
    if (change.setMute) {
        pending.setMute = true;
        pending.mute = change.mute;
    }
    // A negative port means no port change, so any port already pending stays.
    if (change.port >= 0)
        pending.port = change.port;
    pending_.any = true;
}

void PulseMixerDevice::startWriter()
{
    writer_.Start("orva-mixer", [this](const std::atomic<bool>&) { writerLoop(); });
}

void PulseMixerDevice::writerLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || pending_.any; });
        if (!pending_.any)
            return; // ending, nothing left to write
        // The change, the source name and the ports are copied under the lock, and pending_ is
        // cleared so new writes collect afresh. writing_ keeps onSourceChanged from overwriting
        // the state while the requests are under way.
        const PulseMixerTree::Change change = pending_.change;
        pending_ = Pending{};
        const std::string source = state_ ? state_->name : std::string();
        const std::vector<PulseSourceState::Port> ports =
            state_ ? state_->ports : std::vector<PulseSourceState::Port>{};
        writing_ = true;
        lock.unlock();
        // state_ is empty when the last read found no source.
        if (source.empty())
            SoundLog("A mixer change was not made: its source has gone from the sound server");
        else
            write(source, ports, change);
        // Reading back lets a refused write show the server's real value.
        PulseSourceState now;
        const bool found = queryState(now);
        lock.lock();
        writing_ = false;
        // From here the state is the server's again (a refused write is undone by it); newer
        // writes still to come keep what they promised until they are made.
        if (!pending_.any)
            state_ = found ? std::optional<PulseSourceState>(std::move(now)) : std::nullopt;
    }
}

void PulseMixerDevice::write(const std::string& source, const std::vector<PulseSourceState::Port>& ports,
                             const PulseMixerTree::Change& change)
{
    // All requests run under one loop lock in the order volume, mute, port, each waited for before
    // the next. A failure is only logged, and the remaining requests are still made.
    pa_context* raw = context_->Raw();
    const auto check = [&](pa_operation* operation, SuccessReply& reply, const char* what) {
        if (!context_->Wait(operation) || !reply.success) {
            SoundLog("Could not set the " + std::string(what) + " of source '" + source +
                     "': " + context_->LastErrorText());
        }
    };
    PulseContext::Lock lock(*context_);
    if (change.setVolumes) {
        pa_cvolume volume;
        volume.channels = change.channels;
        for (std::uint8_t i = 0; i < change.channels; ++i)
            volume.values[i] = change.volumes[i];
        SuccessReply reply{context_.get()};
        check(pa_context_set_source_volume_by_name(raw, source.c_str(), &volume, onSuccess, &reply), reply, "volume");
    }
    if (change.setMute) {
        SuccessReply reply{context_.get()};
        check(pa_context_set_source_mute_by_name(raw, source.c_str(), change.mute ? 1 : 0, onSuccess, &reply), reply,
              "mute");
    }
    // The index refers to the ports copied with the change; one outside them is skipped.
    if (change.port >= 0 && change.port < static_cast<int>(ports.size())) {
        SuccessReply reply{context_.get()};
        const std::string& port = ports[static_cast<std::size_t>(change.port)].name;
        check(pa_context_set_source_port_by_name(raw, source.c_str(), port.c_str(), onSuccess, &reply), reply, "port");
    }
}

void PulseMixerDevice::follow()
{
    {
        std::lock_guard lock(mutex_);
        if (listener_)
            return;
    }
    // mutex_ is released around this call. AddSourceListener takes the dispatcher's listener lock,
    // which the notification thread holds while onSourceChanged takes mutex_, so holding mutex_
    // here would take the two locks in the opposite order.
    const int id = context_->AddSourceListener([this](std::uint32_t index) { onSourceChanged(index); });
    std::lock_guard lock(mutex_);
    listener_ = id;
}

void PulseMixerDevice::onSourceChanged(std::uint32_t index)
{
    std::optional<PulseSourceState> before;
    std::optional<PulseMixerTree> tree;
    {
        std::lock_guard lock(mutex_);
        // With no known state, every source's notification triggers a read, so a source that comes
        // back is picked up.
        if (state_ && state_->index != index)
            return; // another source
        before = state_;
        tree = tree_;
    }
    PulseSourceState now;
    std::optional<PulseSourceState> after;
    if (queryState(now))
        after = std::move(now);
    {
        std::lock_guard lock(mutex_);
        // While our own writes are on their way the state holds what they will make it; the
        // writer reads the server back once they are made.
        if (pending_.any || writing_)
            return;
        state_ = after;
    }
    // Nothing is reported before ReadTree has built a tree, and only when the state really
    // differs.
    if (tree && before != after)
        report(*tree, before, after);
}

void PulseMixerDevice::report(const PulseMixerTree& tree, const std::optional<PulseSourceState>& before,
                              const std::optional<PulseSourceState>& after)
{
    // Listeners run here, outside the lock, so they may read the mixer again.
    const bool samePorts = before && after && before->ports == after->ports;
    // A missing state on either side counts as changed ports. Port selector controls are reported
    // only when the list is unchanged and just the active port moved; a new list is announced
    // through the line change alone.
    if (!samePorts || before->activePort != after->activePort) {
        if (onLineChange)
            onLineChange(PulseMixerTree::kDestinationLine);
        if (samePorts && onControlChange)
            for (std::uint32_t id : tree.ControlsWith(PulseMixerTree::Role::PortSelector))
                onControlChange(id);
    }
    if (!before || !after)
        return;
    if (before->volumes != after->volumes && onControlChange)
        for (std::uint32_t id : tree.ControlsWith(PulseMixerTree::Role::Volume))
            onControlChange(id);
    if (before->mute != after->mute && onControlChange)
        for (std::uint32_t id : tree.ControlsWith(PulseMixerTree::Role::Mute))
            onControlChange(id);
}

} // namespace orva::platform
