#pragma once
#include <chrono>
#include <mutex>
#include <set>
#include <string>

namespace orva::web {

// The sessions of people logged in on the page, and the brake on guessing: every failed
// login makes the next answer wait longer (up to a few seconds), for everyone, until a login
// succeeds. Any request thread.
class WebSessions {
public:
    // A new session's id (random, for the cookie).
    std::string Open();
    bool Valid(const std::string& id) const;
    void CloseAll();

    // How long to hold a failed login's answer back: doubles with each failure in a row.
    std::chrono::milliseconds Failed();
    void Succeeded();

private:
    mutable std::mutex mutex_;
    std::set<std::string> open_;
    int failures_ = 0;
};

} // namespace orva::web
