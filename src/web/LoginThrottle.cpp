/*
 * Counts login attempts per client address and for all addresses together, under one mutex. Admit
 * refuses while either count is paused, and otherwise counts the attempt in both. Succeeded clears
 * both counts. Failed only logs, naming each pause once.
 */
#include "web/LoginThrottle.h"

#include <algorithm>
#include <vector>

namespace orva::web {

namespace {
// A flood from many addresses must not grow the table without end.
constexpr std::size_t kMaxAddresses = 4096;
} // namespace

LoginThrottle::LoginThrottle(Log log, Now now) : log_(std::move(log)), now_(std::move(now))
{
}

int LoginThrottle::SecondsLeft(const Count& count, Clock::time_point now)
{
    if (now >= count.pausedUntil)
        return 0;
    const auto left = std::chrono::ceil<std::chrono::seconds>(count.pausedUntil - now);
    // Rounded up, so a pause with a fraction of a second left still reports at least 1, never the
    // 0 that means admitted.
    return std::max(1, static_cast<int>(left.count()));
}

void LoginThrottle::countAttempt(Count& count, int free, Clock::time_point now)
{
    if (now - count.last > kForget)
        count.attempts = 0;
    count.last = now;
    if (++count.attempts < free)
        return;
    // With 5 free, attempts 1 to 4 pass and the 5th pauses 1 s, the 6th 2 s, and so on; the 11th
    // would give 64 s and is capped at kMaxPause.
    const int doublings = std::min(count.attempts - free, 6);
    count.pausedUntil = now + std::min<Clock::duration>(std::chrono::seconds(1 << doublings), kMaxPause);
    count.pauseLogged = false;
}

int LoginThrottle::Admit(const std::string& address)
{
    std::lock_guard lock(mutex_);
    const auto now = now_();
    // Idle entries are dropped only when the table is full and a new address arrives; a known
    // address never starts this.
    if (perAddress_.size() >= kMaxAddresses && !perAddress_.count(address))
        std::erase_if(perAddress_, [&](const auto& entry) { return now - entry.second.last > kForget; });
    Count& mine = perAddress_[address];
    // A refused attempt is not counted, so knocking during a pause does not lengthen it.
    if (const int wait = std::max(SecondsLeft(mine, now), SecondsLeft(all_, now)); wait > 0)
        return wait;
    countAttempt(mine, kFreePerAddress, now);
    countAttempt(all_, kFreeForAll, now);
    return 0;
}

void LoginThrottle::Succeeded(const std::string& address)
{
    std::lock_guard lock(mutex_);
    perAddress_.erase(address);
    all_ = Count{};
}

void LoginThrottle::Failed(const std::string& address)
{
    std::vector<std::string> lines{"Web console: failed login from " + address};
    {
        std::lock_guard lock(mutex_);
        const auto now = now_();
        // A pause is logged once, when the failure that starts it is known; what it refuses
        // is not logged attempt by attempt.
        Count& mine = perAddress_[address];
        if (SecondsLeft(mine, now) > 0 && !mine.pauseLogged) {
            mine.pauseLogged = true;
            lines.push_back("Web console: logins from " + address + " refused for " +
                            std::to_string(SecondsLeft(mine, now)) + " s after " + std::to_string(mine.attempts) +
                            " failed in a row");
        }
        if (SecondsLeft(all_, now) > 0 && !all_.pauseLogged) {
            all_.pauseLogged = true;
            lines.push_back("Web console: all logins refused for " + std::to_string(SecondsLeft(all_, now)) +
                            " s after " + std::to_string(all_.attempts) + " failed from all addresses");
        }
    }
    // The log callback runs after the lock is released.
    for (const std::string& line : lines)
        log_(line);
}

} // namespace orva::web
