#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace orva::shell {

// The message loop of a run without windows: calls posted from any thread run one after
// the other on the thread that called Run, in the order they were posted.
class MainLoop {
public:
    MainLoop();

    void Post(std::function<void()> fn);

    // Runs until Quit; returns the exit code.
    int Run();
    void Quit(int code = 0);

    // Runs everything posted so far (used before exit so no log line stays behind).
    void Drain();

private:
    bool takeOne(std::function<void()>& fn, bool wait);

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool quit_ = false;
    int code_ = 0;
};

} // namespace orva::shell
