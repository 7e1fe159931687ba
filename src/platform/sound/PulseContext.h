#pragma once
#include "platform/sound/PulseEventDispatcher.h"
#include "platform/sound/SoundError.h"

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orva::platform {

// One connection to the PulseAudio server with the threaded loop that serves it. Devices,
// streams and source controls share it and keep it alive; they make their requests with the loop locked
// (PulseContext::Lock) and wait for the answers with Wait. The server is never started on
// demand: without a running server, Connect fails with SoundError::ServerUnreachable.
class PulseContext : public std::enable_shared_from_this<PulseContext> {
public:
    // Connects; on failure out stays empty, the reason is logged and the result says why;
    // unanswered (when given) tells whether the server took the connection but did not answer.
    static std::error_code Connect(std::shared_ptr<PulseContext>& out, bool* unanswered = nullptr);
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // Locks the loop for the lifetime of the guard. The loop's lock is recursive.
    class Lock {
    public:
        explicit Lock(PulseContext& context);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    pa_context* Raw() const { return context_; }
    // False once the connection has failed or ended; a dead context stays dead.
    bool Alive() const { return alive_.load(); }
    // True once the server did not answer in time and the connection was ended for it.
    bool Unanswered() const { return unanswered_.load(); }
    // The error that ended or failed the last request, as the sound layer's error.
    std::error_code LastResult(bool formatContext = false) const;
    std::string LastErrorText() const;
    // True on the loop thread, where no request may be waited for.
    bool InLoopThread() const;

    // With the loop locked: waits while pending() holds, the connection lives and the server
    // answers within 5 seconds; callbacks that change what pending() sees call Signal. A server
    // that does not answer in time is logged and its connection ended (Alive turns false).
    // True once pending() no longer holds.
    bool WaitWhile(const std::function<bool()>& pending);
    void Signal();
    // With the loop locked: waits as WaitWhile until the request is answered, then releases it.
    // False when the request did not complete (failed or stalled connection, null request).
    bool Wait(pa_operation* operation);

    // Source change notifications (volume, mute, port, removal), delivered on a thread of
    // their own with the index of the source that changed.
    int AddSourceListener(PulseEventDispatcher::Listener listener);
    void RemoveSourceListener(int id);

private:
    PulseContext();
    std::error_code connect();
    void subscribeToSources();
    void dropStalledServer();
    static void onState(pa_context* context, void* self);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::atomic<bool> alive_{false};
    std::atomic<bool> wasReady_{false};
    std::atomic<bool> subscribed_{false};
    std::atomic<bool> unanswered_{false};
    std::unique_ptr<PulseEventDispatcher> dispatcher_;
};

} // namespace orva::platform
