#pragma once
#include "platform/AutoResetEvent.h"
#include "platform/WorkerThread.h"

#include <chrono>
#include <functional>

namespace orva::shell {

// Keeps the service manager's watchdog fed. The thread ("orva-watchdog") only asks, at each
// interval, for a ping: the caller posts the ping to the main loop, so a main loop that hangs
// stops the pings and the manager restarts the service, which is what the watchdog is for.
class ServiceWatchdog {
public:
    // Nothing starts for a zero interval.
    ServiceWatchdog(std::chrono::microseconds interval, std::function<void()> ping);
    ~ServiceWatchdog();
    ServiceWatchdog(const ServiceWatchdog&) = delete;
    ServiceWatchdog& operator=(const ServiceWatchdog&) = delete;

private:
    platform::AutoResetEvent wake_;
    platform::WorkerThread thread_;
};

} // namespace orva::shell
