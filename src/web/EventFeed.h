#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace orva::web {

// What the recorder tells the pages listening to /api/events (log lines, recordings finished),
// kept for a short while so that each listener takes what came since it last looked. The owner
// thread publishes; request threads wait. Close wakes every waiter for good.
class EventFeed {
public:
    // "event: <name>\ndata: <data>\n\n" for every listener.
    void Publish(const std::string& name, const std::string& data);
    // The messages after number `after` (0: from now on), waiting up to `limit` for one;
    // `after` moves past them. Empty when none came or the feed is closed.
    std::vector<std::string> Next(std::uint64_t& after, std::chrono::milliseconds limit);
    std::uint64_t Last() const;
    bool Closed() const;
    void Close();

private:
    static constexpr std::size_t kKept = 256;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> messages_; // the last kKept, ending with number last_
    std::uint64_t last_ = 0;
    bool closed_ = false;
};

} // namespace orva::web
