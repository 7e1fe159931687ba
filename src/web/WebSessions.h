#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orva::web {

// The sessions of people logged in on the page. A session ends at logout, after it has not
// been used for the idle limit, and all of them end together when the password or the token
// changes. Any request thread.
class WebSessions {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    explicit WebSessions(Clock::duration idleLimit, Now now = Clock::now);

    // A new session's id (random, for the cookie).
    std::string Open();
    // Whether the id is a live session; using it keeps it alive.
    bool Use(const std::string& id);
    void Close(const std::string& id);
    void CloseAll();
    void SetIdleLimit(Clock::duration idleLimit);

private:
    const Now now_;
    mutable std::mutex mutex_;
    Clock::duration idleLimit_;
    std::unordered_map<std::string, Clock::time_point> lastUse_;
};

} // namespace orva::web
