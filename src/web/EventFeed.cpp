/*
 * Keeps a numbered queue of server-sent-event messages under one mutex: Publish appends and
 * numbers them, and Next waits on the condition variable until a newer number or Close arrives,
 * then copies out what is still kept.
 */
#include "web/EventFeed.h"

#include <algorithm>

namespace orva::web {

void EventFeed::Publish(const std::string& name, const std::string& data)
{
    {
        std::lock_guard lock(mutex_);
        messages_.push_back("event: " + name + "\ndata: " + data + "\n\n");
        if (messages_.size() > kKept)
            messages_.pop_front();
        ++last_;
    }
    wake_.notify_all();
}

std::vector<std::string> EventFeed::Next(std::uint64_t& after, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, limit, [&] { return closed_ || last_ > after; });
    std::vector<std::string> out;
    if (closed_)
        return out;
    // A listener that fell further behind than what is kept misses the oldest.
    const std::uint64_t first = last_ - messages_.size() + 1;
    // Kept messages are numbered first to last_; with last_ 300 and 256 kept, first is 45, so a
    // listener at 10 gets messages 45 to 300.
    for (std::uint64_t n = std::max(after + 1, first); n <= last_; ++n)
        out.push_back(messages_[static_cast<std::size_t>(n - first)]);
    after = last_;
    return out;
}

std::uint64_t EventFeed::Last() const
{
    std::lock_guard lock(mutex_);
    return last_;
}

bool EventFeed::Closed() const
{
    std::lock_guard lock(mutex_);
    return closed_;
}

void EventFeed::Close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
}

} // namespace orva::web
