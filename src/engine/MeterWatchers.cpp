#include "engine/MeterWatchers.h"

namespace orva::engine {

MeterWatchers::Watch::Watch(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count))
{
    count_->fetch_add(1, std::memory_order_relaxed);
}

MeterWatchers::Watch& MeterWatchers::Watch::operator=(Watch&& other) noexcept
{
    if (this != &other) {
        Drop();
        count_ = std::move(other.count_);
    }
    return *this;
}

void MeterWatchers::Watch::Drop()
{
    if (count_)
        count_->fetch_sub(1, std::memory_order_relaxed);
    count_.reset();
}

} // namespace orva::engine
