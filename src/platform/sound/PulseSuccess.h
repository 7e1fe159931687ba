#pragma once
#include "platform/sound/PulseContext.h"

#include <pulse/context.h>
#include <pulse/stream.h>

namespace orva::platform {

// The answer to a server operation that only succeeds or fails: either callback stores it and
// wakes whoever waits on the context.
struct PulseSuccess {
    PulseContext* context;
    bool success = false;

    static void OnStream(pa_stream* stream, int success, void* self);
    static void OnContext(pa_context* context, int success, void* self);
};

} // namespace orva::platform
