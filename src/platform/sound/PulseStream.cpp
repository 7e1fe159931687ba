/*
 * Helpers shared by the stream code, each driving one PulseAudio stream call through the context:
 * waiting for creation to settle, corking or flushing with a success reply, and taking a stream
 * down.
 */
#include "platform/sound/PulseStream.h"

#include "platform/sound/PulseSuccess.h"
#include "platform/sound/SoundLog.h"

namespace orva::platform {

std::error_code WaitUntilStreamReady(PulseContext& context, pa_stream* stream, const std::string& what)
{
    // The wait ends on any state other than CREATING: READY, FAILED or TERMINATED.
    context.WaitWhile([stream] { return pa_stream_get_state(stream) == PA_STREAM_CREATING; });
    if (pa_stream_get_state(stream) == PA_STREAM_READY)
        return {};
    SoundLog(what + ": " + context.LastErrorText());
    return context.LastResult(true);
}

std::error_code CorkStream(PulseContext& context, pa_stream* stream, bool corked)
{
    PulseSuccess reply{&context};
    // A failed wait and a failure reply both answer the context's last error.
    if (!context.Wait(pa_stream_cork(stream, corked ? 1 : 0, PulseSuccess::OnStream, &reply)) || !reply.success)
        return context.LastResult();
    return {};
}

std::error_code FlushStream(PulseContext& context, pa_stream* stream)
{
    PulseSuccess reply{&context};
    if (!context.Wait(pa_stream_flush(stream, PulseSuccess::OnStream, &reply)) || !reply.success)
        return context.LastResult();
    return {};
}

void ReleaseStream(pa_stream* stream)
{
    // Callbacks are cleared before the disconnect, so none can run afterwards with a pointer to
    // the stream's owner.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_set_overflow_callback(stream, nullptr, nullptr);
    // Only a stream that is creating or ready is disconnected; a failed or terminated one is only
    // unreferenced.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

} // namespace orva::platform
