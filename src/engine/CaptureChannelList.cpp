/*
 * A locked list of capture sink pointers. Each public method holds the recursive mutex only for
 * its own operation, while a caller walking LockedItems holds it around the whole pass. Add
 * rejects null and ignores duplicates, and Remove erases every match.
 */
#include "engine/CaptureChannelList.h"

#include "config/Config.h"

#include <algorithm>
#include <stdexcept>

namespace orva::engine {

// Room for every channel the settings can hold, so attaching never reallocates the storage
// the capture thread walks.
CaptureChannelList::CaptureChannelList()
{
    items_.reserve(config::kMaxChannels);
}

void CaptureChannelList::Add(CaptureSink* sink)
{
    // The null check runs before locking, so this throw never happens with the mutex held.
    if (!sink)
        throw std::invalid_argument("A capture channel list holds channels, not null");
    std::lock_guard lock(mutex_);
    if (std::find(items_.begin(), items_.end(), sink) == items_.end())
        items_.push_back(sink);
}

void CaptureChannelList::Remove(CaptureSink* sink)
{
    std::lock_guard lock(mutex_);
    // Erase-remove drops the pointer wherever it sits and keeps the order of the others. A sink
    // that is not listed leaves the list unchanged.
    items_.erase(std::remove(items_.begin(), items_.end(), sink), items_.end());
}

void CaptureChannelList::Clear()
{
    std::lock_guard lock(mutex_);
    items_.clear();
}

bool CaptureChannelList::Contains(const CaptureSink* sink) const
{
    std::lock_guard lock(mutex_);
    return std::find(items_.begin(), items_.end(), sink) != items_.end();
}

int CaptureChannelList::Count() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(items_.size());
}

} // namespace orva::engine
