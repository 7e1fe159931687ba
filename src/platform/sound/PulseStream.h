#pragma once
#include "platform/sound/PulseContext.h"
#include "platform/sound/SoundError.h"

#include <pulse/stream.h>

#include <string>

namespace orva::platform {

// What every stream of ours does once it has asked the server to connect it: wait until the
// server has made it (or refused), and, when it goes, leave no callback pointing at a stream
// that no longer exists. The caller holds the context's lock.
//
// Waits while the stream is being created; empty once it is ready. Otherwise the refusal is
// logged as "<what>: <server's reason>" and its error returned.
std::error_code WaitUntilStreamReady(PulseContext& context, pa_stream* stream, const std::string& what);

// Corks (pauses) or uncorks the stream, or drops what the server holds of a playback stream,
// and waits for the answer. The caller holds the context's lock.
std::error_code CorkStream(PulseContext& context, pa_stream* stream, bool corked);
std::error_code FlushStream(PulseContext& context, pa_stream* stream);

// Clears every callback, disconnects the stream if it is still connected and drops our
// reference to it.
void ReleaseStream(pa_stream* stream);

} // namespace orva::platform
