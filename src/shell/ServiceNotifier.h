#pragma once
#include <chrono>
#include <string>

namespace orva::shell {

// Tells the service manager how the recorder is doing (sd_notify). Outside a service with
// Type=notify there is no NOTIFY_SOCKET and every call does nothing, so `orva --headless`
// and `orvad` run the same code whether systemd started them or a user did.
class ServiceNotifier {
public:
    // Startup is over and the channels that start by themselves are recording.
    void Ready(const std::string& status);
    // A settings reload begins; Ready follows when it is done.
    void Reloading();
    // The orderly close begins.
    void Stopping();
    // The main loop is alive.
    void Watchdog();

    // How often Watchdog must come (half of WATCHDOG_USEC, as systemd advises); zero when the
    // manager watches nothing.
    static std::chrono::microseconds WatchdogInterval();

private:
    static void send(const std::string& state);
};

} // namespace orva::shell
