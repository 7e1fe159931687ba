#pragma once
#include "engine/CaptureSink.h"

#include <mutex>
#include <vector>

namespace orva::engine {

// The channels a capture device feeds. The device's capture thread walks the list under its
// lock for every pass; the main thread takes the same lock to attach, detach, switch on and
// switch off a channel, so none of these ever falls in the middle of a pass. The lock is
// recursive: a channel's own start (which locks) runs inside the device's reopen (which holds
// it already). The list does not own the sinks.
class CaptureChannelList {
public:
    CaptureChannelList();
    CaptureChannelList(const CaptureChannelList&) = delete;
    CaptureChannelList& operator=(const CaptureChannelList&) = delete;

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    bool TryLock() { return mutex_.try_lock(); }
    // The standard names, so std::lock_guard and std::unique_lock work on the list.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

    // Each takes the lock itself. A sink is listed at most once: adding it again changes
    // nothing. Adding nullptr throws std::invalid_argument.
    void Add(CaptureSink* sink);
    void Remove(CaptureSink* sink);
    void Clear();
    bool Contains(const CaptureSink* sink) const;
    int Count() const;

    // The entries in the order they were added. Only while the caller holds the lock.
    const std::vector<CaptureSink*>& LockedItems() const { return items_; }

private:
    mutable std::recursive_mutex mutex_;
    std::vector<CaptureSink*> items_;
};

} // namespace orva::engine
