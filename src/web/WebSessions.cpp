#include "web/WebSessions.h"

#include "web/AccessToken.h"

#include <algorithm>

namespace orva::web {

namespace {
constexpr std::size_t kMaxSessions = 1000;
constexpr int kMaxDelayMs = 4000;
} // namespace

std::string WebSessions::Open()
{
    std::string id = RandomText(32);
    std::lock_guard lock(mutex_);
    // Logins never end a session on their own; a flood of them must not grow without end.
    if (open_.size() >= kMaxSessions)
        open_.erase(open_.begin());
    open_.insert(id);
    return id;
}

bool WebSessions::Valid(const std::string& id) const
{
    std::lock_guard lock(mutex_);
    return !id.empty() && open_.count(id) > 0;
}

void WebSessions::CloseAll()
{
    std::lock_guard lock(mutex_);
    open_.clear();
}

std::chrono::milliseconds WebSessions::Failed()
{
    std::lock_guard lock(mutex_);
    failures_ = std::min(failures_ + 1, 16);
    return std::chrono::milliseconds(std::min(kMaxDelayMs, 250 << std::min(failures_ - 1, 5)));
}

void WebSessions::Succeeded()
{
    std::lock_guard lock(mutex_);
    failures_ = 0;
}

} // namespace orva::web
