/*
 * Stores a success reply in the PulseSuccess passed as userdata and signals its context.
 */
#include "platform/sound/PulseSuccess.h"

namespace orva::platform {

void PulseSuccess::OnStream(pa_stream*, int success, void* self)
{
    auto* reply = static_cast<PulseSuccess*>(self);
    reply->success = success != 0;
    reply->context->Signal();
}

void PulseSuccess::OnContext(pa_context*, int success, void* self)
{
    // The context variant shares the stream variant's body.
    OnStream(nullptr, success, self);
}

} // namespace orva::platform
