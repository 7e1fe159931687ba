/*
 * Starts a worker that calls ping once per interval until destruction. The destructor stops the
 * worker and sets the event, so a pending wait ends at once.
 */
#include "shell/ServiceWatchdog.h"

namespace orva::shell {

ServiceWatchdog::ServiceWatchdog(std::chrono::microseconds interval, std::function<void()> ping)
{
    if (interval.count() <= 0)
        return;
    // Rounded down to milliseconds but at least 1 ms, so an interval of 500 µs does not become a
    // zero wait that spins.
    const auto wait =
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(interval), std::chrono::milliseconds(1));
    thread_.Start("orva-watchdog", [this, wait, ping = std::move(ping)](const std::atomic<bool>& stopping) {
        while (!stopping) {
            // The first ping goes out at once, before any wait.
            ping();
            wake_.WaitFor(wait);
        }
    });
}

ServiceWatchdog::~ServiceWatchdog()
{
    thread_.Stop([this] { wake_.Set(); });
}

} // namespace orva::shell
