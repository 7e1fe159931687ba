#include "platform/sound/PulseMixerDevice.h"

#include "platform/sound/PulseQueries.h"
#include "platform/sound/SoundLog.h"

#include <pulse/introspect.h>

namespace orva::platform {

namespace {

struct SuccessReply {
    PulseContext* context;
    bool success = false;
};

void onSuccess(pa_context*, int success, void* data)
{
    auto* reply = static_cast<SuccessReply*>(data);
    reply->success = success != 0;
    reply->context->Signal();
}

} // namespace

PulseMixerDevice::PulseMixerDevice(std::shared_ptr<PulseContext> context, std::string source, std::string productName)
    : context_(std::move(context)), source_(std::move(source)), productName_(std::move(productName))
{
}

PulseMixerDevice::~PulseMixerDevice()
{
    if (listener_)
        context_->RemoveSourceListener(listener_);
}

bool PulseMixerDevice::currentState(PulseSourceState& state)
{
    if (!context_->Alive() || context_->InLoopThread())
        return false;
    std::string name = source_;
    if (name.empty()) {
        PulseDefaults defaults;
        if (QueryDefaults(*context_, defaults) != DS_OK || defaults.source.empty())
            return false;
        name = defaults.source;
    }
    return QuerySourceState(*context_, name, state) == DS_OK;
}

PulseMixerTree PulseMixerDevice::layout(const PulseSourceState& state)
{
    std::lock_guard lock(mutex_);
    if (!tree_)
        tree_.emplace(state);
    return *tree_;
}

std::vector<MixerDestinationInfo> PulseMixerDevice::ReadTree()
{
    PulseSourceState state;
    if (!currentState(state))
        return {};
    {
        std::lock_guard lock(mutex_);
        tree_.emplace(state);
        seen_ = state;
    }
    follow();
    std::lock_guard lock(mutex_);
    return {tree_->Destination()};
}

bool PulseMixerDevice::GetControlValues(std::uint32_t controlId, std::vector<std::int32_t>& values)
{
    PulseSourceState state;
    if (!currentState(state))
        return false;
    return layout(state).Read(controlId, state, values);
}

bool PulseMixerDevice::SetControlValues(std::uint32_t controlId, const std::vector<std::int32_t>& values)
{
    PulseSourceState state;
    if (!currentState(state))
        return false;
    PulseMixerTree::Change change;
    if (!layout(state).Plan(controlId, values, state, change))
        return false;
    return apply(state, change);
}

bool PulseMixerDevice::GetSelectorItems(std::uint32_t controlId, std::vector<MixerSelectorItem>& items)
{
    PulseSourceState state;
    if (!currentState(state))
        return false;
    return layout(state).Items(controlId, items);
}

bool PulseMixerDevice::apply(const PulseSourceState& state, const PulseMixerTree::Change& change)
{
    PulseContext::Lock lock(*context_);
    pa_context* raw = context_->Raw();
    const char* name = state.name.c_str();
    SuccessReply reply{context_.get()};
    if (change.volumes) {
        pa_cvolume volume;
        volume.channels = static_cast<std::uint8_t>(change.volumes->size());
        for (std::size_t i = 0; i < change.volumes->size(); ++i)
            volume.values[i] = (*change.volumes)[i];
        if (!context_->Wait(pa_context_set_source_volume_by_name(raw, name, &volume, onSuccess, &reply)))
            return false;
    } else if (change.mute) {
        if (!context_->Wait(pa_context_set_source_mute_by_name(raw, name, *change.mute ? 1 : 0, onSuccess, &reply)))
            return false;
    } else if (change.port) {
        const std::string& port = state.ports[static_cast<std::size_t>(*change.port)].name;
        if (!context_->Wait(pa_context_set_source_port_by_name(raw, name, port.c_str(), onSuccess, &reply)))
            return false;
    }
    if (!reply.success)
        SoundLog("The sound server refused a mixer change of '" + state.name + "': " + context_->LastErrorText());
    return reply.success;
}

void PulseMixerDevice::follow()
{
    {
        std::lock_guard lock(mutex_);
        if (listener_)
            return;
    }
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
        if (seen_ && seen_->index != index)
            return; // another source
        before = seen_;
        tree = tree_;
    }
    PulseSourceState now;
    std::optional<PulseSourceState> after;
    if (currentState(now))
        after = now;
    if (before == after || !tree)
        return;
    {
        std::lock_guard lock(mutex_);
        seen_ = after;
    }
    report(*tree, before, after);
}

void PulseMixerDevice::report(const PulseMixerTree& tree, const std::optional<PulseSourceState>& before,
                              const std::optional<PulseSourceState>& after)
{
    // Listeners run here, outside the lock, so they may read the mixer again.
    if (!before || !after || before->ports != after->ports || before->activePort != after->activePort) {
        if (onLineChange)
            onLineChange(PulseMixerTree::kDestinationLine);
        if (before && after && before->ports == after->ports && onControlChange)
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
