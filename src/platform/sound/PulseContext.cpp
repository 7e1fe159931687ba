#include "platform/sound/PulseContext.h"

#include "platform/sound/PulseError.h"
#include "platform/sound/SoundLog.h"

#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>
#include <pulse/subscribe.h>

namespace orva::platform {

namespace {

// A server that accepts the connection but never answers must not hang the program's start,
// nor one that stops answering later a device change or the close: an answer later than this
// counts as a stalled server. One limit for both, so that a SIGTERM during a start against a
// stalled server is obeyed as soon as during any other wait on it.
constexpr pa_usec_t kAnswerTimeout = 5 * PA_USEC_PER_SEC;
constexpr pa_usec_t kConnectTimeout = kAnswerTimeout;

// A timer on the loop that wakes the waiting thread once its time is up. A timer that fires
// late means the program itself was held up (stopped, swapped out) past the limit: the server's
// answer may then be in, read but not yet handled by the loop, which handles this timer first.
// Such a timer gives the loop one short grace instead of calling the server stalled.
class WaitLimit {
public:
    WaitLimit(pa_context* context, pa_threaded_mainloop* loop, pa_usec_t limit)
        : context_(context)
        , loop_(loop)
        , deadline_(pa_rtclock_now() + limit)
    {
        timer_ = pa_context_rttime_new(context, deadline_, onExpiry, this);
    }
    ~WaitLimit()
    {
        if (timer_)
            pa_threaded_mainloop_get_api(loop_)->time_free(timer_);
    }
    WaitLimit(const WaitLimit&) = delete;
    WaitLimit& operator=(const WaitLimit&) = delete;

    bool Expired() const { return expired_; }

private:
    static constexpr pa_usec_t kLate = 50 * PA_USEC_PER_MSEC;
    static constexpr pa_usec_t kGrace = PA_USEC_PER_SEC;

    static void onExpiry(pa_mainloop_api*, pa_time_event* timer, const struct timeval*, void* data)
    {
        auto* me = static_cast<WaitLimit*>(data);
        const pa_usec_t now = pa_rtclock_now();
        if (!me->graced_ && now > me->deadline_ + kLate) {
            me->graced_ = true;
            me->deadline_ = now + kGrace;
            pa_context_rttime_restart(me->context_, timer, me->deadline_);
            return;
        }
        me->expired_ = true;
        pa_threaded_mainloop_signal(me->loop_, 0);
    }

    pa_context* context_;
    pa_threaded_mainloop* loop_;
    pa_usec_t deadline_;
    pa_time_event* timer_ = nullptr;
    bool graced_ = false;
    bool expired_ = false;
};

void signalLoop(pa_operation*, void* loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

} // namespace

PulseContext::PulseContext() : dispatcher_(std::make_unique<PulseEventDispatcher>())
{
}

PulseContext::Lock::Lock(PulseContext& context) : loop_(context.loop_)
{
    pa_threaded_mainloop_lock(loop_);
}

PulseContext::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(loop_);
}

std::error_code PulseContext::Connect(std::shared_ptr<PulseContext>& out, bool* unanswered)
{
    out.reset();
    std::shared_ptr<PulseContext> context(new PulseContext());
    const std::error_code result = context->connect();
    if (unanswered)
        *unanswered = context->Unanswered();
    if (!result)
        out = std::move(context);
    return result;
}

std::error_code PulseContext::connect()
{
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return SoundError::OutOfMemory;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "ORVA");
    if (!context_)
        return SoundError::OutOfMemory;
    pa_context_set_state_callback(context_, onState, this);

    Lock lock(*this);
    if (pa_threaded_mainloop_start(loop_) < 0)
        return SoundError::Other;
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        SoundLog("Cannot reach the PulseAudio server: " + LastErrorText());
        return LastResult();
    }
    pa_context_state_t state;
    {
        WaitLimit limit(context_, loop_, kConnectTimeout);
        while ((state = pa_context_get_state(context_)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) &&
               !limit.Expired())
            pa_threaded_mainloop_wait(loop_);
    }
    if (state == PA_CONTEXT_READY)
        return {};
    if (PA_CONTEXT_IS_GOOD(state)) {
        unanswered_ = true;
        SoundLog("Cannot reach the PulseAudio server: no answer within 5 seconds");
        return SoundError::ServerUnreachable;
    }
    SoundLog("Cannot reach the PulseAudio server: " + LastErrorText());
    return LastResult();
}

PulseContext::~PulseContext()
{
    // No listener may run while the connection goes away, and no notification may reach the
    // dispatcher once it is gone.
    if (context_ && loop_) {
        Lock lock(*this);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    }
    dispatcher_.reset();
    if (context_) {
        if (loop_) {
            Lock lock(*this);
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_set_subscribe_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
        }
        // After the disconnect the loop thread no longer touches the context.
    }
    if (loop_)
        pa_threaded_mainloop_stop(loop_);
    if (context_)
        pa_context_unref(context_);
    if (loop_)
        pa_threaded_mainloop_free(loop_);
}

void PulseContext::onState(pa_context* context, void* self)
{
    auto* me = static_cast<PulseContext*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        me->alive_ = true;
        me->wasReady_ = true;
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        me->alive_ = false;
        if (me->wasReady_.exchange(false))
            SoundLog(std::string("Connection to the PulseAudio server lost: ") +
                     pa_strerror(pa_context_errno(context)));
    }
    pa_threaded_mainloop_signal(me->loop_, 0);
}

std::error_code PulseContext::LastResult(bool formatContext) const
{
    const int error = pa_context_errno(context_);
    if (!Alive() && (error == PA_OK || error == PA_ERR_BADSTATE))
        return SoundError::ServerUnreachable; // the connection is gone, whatever the last request said
    const std::error_code result = SoundErrorFromPulse(error, formatContext);
    return result ? result : make_error_code(SoundError::Other);
}

std::string PulseContext::LastErrorText() const
{
    return pa_strerror(pa_context_errno(context_));
}

bool PulseContext::InLoopThread() const
{
    return pa_threaded_mainloop_in_thread(loop_) != 0;
}

bool PulseContext::WaitWhile(const std::function<bool()>& pending)
{
    if (!Alive() || InLoopThread())
        return !pending();
    bool expired = false;
    {
        WaitLimit limit(context_, loop_, kAnswerTimeout);
        while (pending() && Alive() && !limit.Expired())
            pa_threaded_mainloop_wait(loop_);
        expired = limit.Expired();
    }
    if (pending() && expired && Alive())
        dropStalledServer();
    return !pending();
}

// The connection is ended as if the server had gone, so every later request fails at once
// instead of waiting its own time, and the devices wait for the server's return as they do after
// a crash of it.
void PulseContext::dropStalledServer()
{
    SoundLogAlways("The PulseAudio server did not answer within 5 seconds; its devices wait for it");
    unanswered_ = true;
    alive_ = false;
    wasReady_ = false; // said above; the end of the connection has nothing to add
    pa_context_disconnect(context_);
}

void PulseContext::Signal()
{
    pa_threaded_mainloop_signal(loop_, 0);
}

bool PulseContext::Wait(pa_operation* operation)
{
    if (!operation)
        return false;
    // Waiting on the loop thread would wait for ourselves.
    if (InLoopThread()) {
        pa_operation_unref(operation);
        return false;
    }
    pa_operation_set_state_callback(operation, signalLoop, loop_);
    WaitWhile([operation] { return pa_operation_get_state(operation) == PA_OPERATION_RUNNING; });
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
    return done;
}

int PulseContext::AddSourceListener(PulseEventDispatcher::Listener listener)
{
    const int id = dispatcher_->Add(std::move(listener));
    subscribeToSources();
    return id;
}

void PulseContext::RemoveSourceListener(int id)
{
    dispatcher_->Remove(id);
}

void PulseContext::subscribeToSources()
{
    if (subscribed_.exchange(true))
        return;
    Lock lock(*this);
    pa_context_set_subscribe_callback(context_, onSubscription, this);
    pa_operation* operation = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr);
    if (!operation) {
        SoundLog("Cannot follow the sound server's source changes: " + LastErrorText());
        return;
    }
    pa_operation_unref(operation); // the subscription holds without waiting for the answer
}

void PulseContext::onSubscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self)
{
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE)
        static_cast<PulseContext*>(self)->dispatcher_->Post(index);
}

} // namespace orva::platform
