/*
 * Keeps each session id with the time of its last use, all under one mutex. Idleness is judged by
 * the injected clock, so a test can move time. Use refreshes the time, and Open caps the table at
 * kMaxSessions.
 */
#include "web/WebSessions.h"

#include "web/AccessToken.h"

#include <algorithm>

namespace orva::web {

namespace {
constexpr std::size_t kMaxSessions = 1000;
} // namespace

WebSessions::WebSessions(Clock::duration idleLimit, Now now) : now_(std::move(now)), idleLimit_(idleLimit)
{
}

std::string WebSessions::Open()
{
    // The id is made before the lock is taken, so the lock is not held while it is made.
    std::string id = RandomText(32);
    std::lock_guard lock(mutex_);
    const auto now = now_();
    // A flood of logins must not grow the table without end: the expired go first, then the
    // least recently used.
    if (lastUse_.size() >= kMaxSessions)
        std::erase_if(lastUse_, [&](const auto& s) { return now - s.second > idleLimit_; });
    // If the table is still full after the expired ones are gone, the entry with the oldest last
    // use is dropped. The insert that follows then keeps the table at 1000 at most.
    if (lastUse_.size() >= kMaxSessions)
        lastUse_.erase(std::min_element(lastUse_.begin(), lastUse_.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; }));
    lastUse_[id] = now;
    return id;
}

bool WebSessions::Use(const std::string& id)
{
    std::lock_guard lock(mutex_);
    // An empty id is never looked up, so a missing cookie never counts as a session.
    const auto it = id.empty() ? lastUse_.end() : lastUse_.find(id);
    if (it == lastUse_.end())
        return false;
    const auto now = now_();
    if (now - it->second > idleLimit_) {
        lastUse_.erase(it);
        return false;
    }
    it->second = now;
    return true;
}

void WebSessions::Close(const std::string& id)
{
    std::lock_guard lock(mutex_);
    lastUse_.erase(id);
}

void WebSessions::CloseAll()
{
    std::lock_guard lock(mutex_);
    lastUse_.clear();
}

void WebSessions::SetIdleLimit(Clock::duration idleLimit)
{
    std::lock_guard lock(mutex_);
    idleLimit_ = idleLimit;
}

} // namespace orva::web
