#include "common/EventSink.h"

#include "platform/SystemClock.h"

#include <atomic>
#include <cstdio>

namespace orva::common {

namespace {

// Stands in before the main window or the headless runner exists (and in unit tests that do
// not care): nothing is lost, it just goes to standard error.
class StderrBridge final : public EventSink {
public:
    explicit StderrBridge(const platform::Clock& clock) : EventSink(clock) {}
    void PostStatus(int, ChannelStatus) override {}
    void PostLog(LogLine line) override { std::fprintf(stderr, "%s\n", line.text.c_str()); }
    void ShowError(const std::string& caption, const std::string& text) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    void Post(std::function<void()> fn) override { fn(); }
};

const platform::SystemClock g_systemClock;
StderrBridge g_stderrBridge{g_systemClock};
std::atomic<EventSink*> g_bridge{&g_stderrBridge};

} // namespace

EventSink& Sink()
{
    return *g_bridge.load();
}

void SetSink(EventSink* bridge)
{
    g_bridge.store(bridge ? bridge : &g_stderrBridge);
}

} // namespace orva::common
