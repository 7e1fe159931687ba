#include "shell/ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <ctime>

namespace orva::shell {

void ServiceNotifier::send(const std::string& state)
{
    // A manager that went away must not take the recorder with it: the result is only
    // informative.
    (void)sd_notify(0, state.c_str());
}

void ServiceNotifier::Ready(const std::string& status)
{
    send("READY=1\nSTATUS=" + status);
}

void ServiceNotifier::Reloading()
{
    // Newer managers want the monotonic time of the reload with it; older ones ignore it.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long usec = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    send("RELOADING=1\nSTATUS=Reloading settings\nMONOTONIC_USEC=" + std::to_string(usec));
}

void ServiceNotifier::Stopping()
{
    send("STOPPING=1\nSTATUS=Closing");
}

void ServiceNotifier::Watchdog()
{
    send("WATCHDOG=1");
}

std::chrono::microseconds ServiceNotifier::WatchdogInterval()
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0)
        return std::chrono::microseconds(0);
    return std::chrono::microseconds(usec / 2);
}

} // namespace orva::shell
