/*
 * Takes SIGTERM, SIGINT and SIGHUP on a dedicated thread with sigtimedwait. SIGHUP goes to the
 * hangup callback when one is given; any other taken signal goes to the handler. The 200 ms wait
 * slice lets the thread see its stop flag without a signal arriving.
 */
#include "shell/TerminationSignals.h"

#include <csignal>
#include <ctime>
#include <pthread.h>

namespace orva::shell {

namespace {
sigset_t terminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

void TerminationSignals::BlockInThisThread()
{
    const sigset_t set = terminationSet();
    // Changes only the calling thread's mask; threads created afterwards inherit it, and threads
    // that already exist keep theirs.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(std::function<void(int)> handler, std::function<void()> hangup)
    : handler_(std::move(handler))
    , hangup_(std::move(hangup))
    , thread_("orva-signals", [this](const std::atomic<bool>& stopping) { watch(stopping); })
{
}

// The watcher sees the stop flag within one wait slice.
TerminationSignals::~TerminationSignals()
{
    thread_.Stop();
}

void TerminationSignals::watch(const std::atomic<bool>& stopping)
{
    const sigset_t set = terminationSet();
    const timespec slice{0, 200 * 1000 * 1000};
    while (!stopping) {
        // A timeout or interruption returns -1, which the sig > 0 test skips.
        const int sig = sigtimedwait(&set, nullptr, &slice);
        // Without a hangup callback, SIGHUP falls through to the handler like the other two.
        if (sig == SIGHUP && hangup_)
            hangup_();
        else if (sig > 0 && handler_)
            handler_(sig);
    }
}

} // namespace orva::shell
