#include "shell/UiBridge.h"

#include <atomic>
#include <cstdio>

namespace orva::shell {

namespace {

// Stands in before the main window or the headless runner exists (and in unit tests that do
// not care): nothing is lost, it just goes to standard error.
class StderrBridge final : public UiBridge {
public:
    void PostStatus(int, int) override {}
    void PostLog(LogLine line) override { std::fprintf(stderr, "%s\n", line.text.c_str()); }
    void ShowError(const std::string& caption, const std::string& text) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    void Post(std::function<void()> fn) override { fn(); }
    void RunOnMainAndWait(std::function<void()> fn) override { fn(); }
};

StderrBridge g_stderrBridge;
std::atomic<UiBridge*> g_bridge{&g_stderrBridge};

} // namespace

UiBridge& Ui() { return *g_bridge.load(); }

void SetUi(UiBridge* bridge) { g_bridge.store(bridge ? bridge : &g_stderrBridge); }

} // namespace orva::shell
