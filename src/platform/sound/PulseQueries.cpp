/*
 * Asks the PulseAudio server questions synchronously: each public function takes the loop's lock,
 * starts an introspection operation with a reply struct on its own stack, and waits on the
 * context. The callbacks run on the loop thread, fill the reply and Signal the waiter once the
 * answer is complete. List answers arrive one entry per call and end with a call whose eol is
 * nonzero, negative on failure. Device lists are sorted before being handed out.
 */
#include "platform/sound/PulseQueries.h"

#include <pulse/introspect.h>

#include <algorithm>

namespace orva::platform {

namespace {

// Gathers the answers of one list request; the last call (eol) wakes the asking thread.
template <typename Info>
struct ListReply {
    PulseContext* context;
    std::vector<PulseDeviceEntry> entries;
    bool failed = false;
};

std::string textOr(const char* text, const std::string& fallback)
{
    // A null or empty text gives the fallback, so descriptions fall back to the name.
    return text && *text ? std::string(text) : fallback;
}

void onSourceEntry(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* reply = static_cast<ListReply<pa_source_info>*>(data);
    // A negative eol marks the whole list failed; the caller then reports the context's last
    // error.
    if (eol < 0)
        reply->failed = true;
    if (info && eol == 0)
        reply->entries.push_back({info->index, info->name, textOr(info->description, info->name),
                                  info->monitor_of_sink != PA_INVALID_INDEX});
    // Only the closing call wakes the waiter, once the list is complete.
    if (eol != 0)
        reply->context->Signal();
}

void onSinkEntry(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* reply = static_cast<ListReply<pa_sink_info>*>(data);
    if (eol < 0)
        reply->failed = true;
    if (info && eol == 0)
        reply->entries.push_back({info->index, info->name, textOr(info->description, info->name), false});
    if (eol != 0)
        reply->context->Signal();
}

struct ServerReply {
    PulseContext* context;
    PulseDefaults defaults;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* data)
{
    auto* reply = static_cast<ServerReply*>(data);
    if (info) {
        // Missing default names are stored as empty strings.
        reply->defaults.source = info->default_source_name ? info->default_source_name : "";
        reply->defaults.sink = info->default_sink_name ? info->default_sink_name : "";
    }
    // Signalled even without info, so the waiter never hangs.
    reply->context->Signal();
}

struct SourceReply {
    PulseContext* context;
    PulseSourceState state;
    bool found = false;
    bool failed = false;
};

void copySourceState(const pa_source_info& info, PulseSourceState& state)
{
    state.index = info.index;
    state.name = info.name;
    state.description = textOr(info.description, info.name);
    // One volume per channel of the source.
    state.volumes.assign(info.volume.values, info.volume.values + info.volume.channels);
    state.mute = info.mute != 0;
    state.ports.clear();
    // Stays -1 when none of the ports is the active one.
    state.activePort = -1;
    for (std::uint32_t i = 0; i < info.n_ports; ++i) {
        const pa_source_port_info* port = info.ports[i];
        state.ports.push_back({port->name, textOr(port->description, port->name)});
        // The active port is found by pointer among the listed ports.
        if (info.active_port == port)
            state.activePort = static_cast<int>(i);
    }
}

void onSourceState(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* reply = static_cast<SourceReply*>(data);
    if (eol < 0)
        reply->failed = true;
    if (info && eol == 0) {
        copySourceState(*info, reply->state);
        reply->found = true;
    }
    if (eol != 0)
        reply->context->Signal();
}

} // namespace

std::error_code QueryDefaults(PulseContext& context, PulseDefaults& out)
{
    PulseContext::Lock lock(context);
    // The reply lives on this stack; Wait returns only after the operation is done, so the
    // callback never outlives it.
    ServerReply reply{&context, {}};
    if (!context.Wait(pa_context_get_server_info(context.Raw(), onServerInfo, &reply)))
        return context.LastResult();
    out = reply.defaults;
    return {};
}

std::error_code QueryCaptureSources(PulseContext& context, std::vector<PulseDeviceEntry>& out)
{
    PulseContext::Lock lock(context);
    ListReply<pa_source_info> reply{&context, {}};
    if (!context.Wait(pa_context_get_source_info_list(context.Raw(), onSourceEntry, &reply)) || reply.failed)
        return context.LastResult();
    // Real sources first, then by index; e.g. monitor 1, mic 3, mic 2 become mic 2, mic 3, monitor
    // 1.
    std::stable_sort(reply.entries.begin(), reply.entries.end(),
                     [](const PulseDeviceEntry& a, const PulseDeviceEntry& b) {
                         if (a.monitor != b.monitor)
                             return !a.monitor;
                         return a.index < b.index;
                     });
    out = std::move(reply.entries);
    return {};
}

std::error_code QuerySinks(PulseContext& context, std::vector<PulseDeviceEntry>& out)
{
    PulseContext::Lock lock(context);
    ListReply<pa_sink_info> reply{&context, {}};
    if (!context.Wait(pa_context_get_sink_info_list(context.Raw(), onSinkEntry, &reply)) || reply.failed)
        return context.LastResult();
    std::stable_sort(reply.entries.begin(), reply.entries.end(),
                     [](const PulseDeviceEntry& a, const PulseDeviceEntry& b) { return a.index < b.index; });
    out = std::move(reply.entries);
    return {};
}

std::error_code QuerySourceState(PulseContext& context, const std::string& name, PulseSourceState& out)
{
    PulseContext::Lock lock(context);
    SourceReply reply{&context, {}};
    if (!context.Wait(pa_context_get_source_info_by_name(context.Raw(), name.c_str(), onSourceState, &reply)))
        return context.LastResult();
    // No entry on a live connection means no source of that name; otherwise the connection's own
    // error is reported.
    if (!reply.found)
        return context.Alive() ? SoundError::DeviceGone : context.LastResult();
    out = std::move(reply.state);
    return {};
}

} // namespace orva::platform
