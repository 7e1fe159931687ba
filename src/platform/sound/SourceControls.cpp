/*
 * Stores one change handler under a mutex and runs it on each reported change.
 */
#include "platform/sound/SourceControls.h"

namespace orva::platform {

void SourceControls::WatchChanges(std::function<void(SourceChange)> handler)
{
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
}

void SourceControls::Report(SourceChange change)
{
    // Copied so the handler runs unlocked and may itself call WatchChanges.
    std::function<void(SourceChange)> handler;
    {
        std::lock_guard lock(handlerMutex_);
        handler = handler_;
    }
    if (handler)
        handler(change);
}

} // namespace orva::platform
