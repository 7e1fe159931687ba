/*
 * Keeps the settings as a shared pointer to a const value: readers copy the pointer under the
 * mutex, and Publish swaps in a fresh one.
 */
#include "engine/RecordingSettingsSource.h"

namespace orva::engine {

RecordingSettingsSource::RecordingSettingsSource() : RecordingSettingsSource(RecordingSettings{})
{
}

RecordingSettingsSource::RecordingSettingsSource(RecordingSettings initial)
    : current_(std::make_shared<const RecordingSettings>(std::move(initial)))
{
}

std::shared_ptr<const RecordingSettings> RecordingSettingsSource::Current() const
{
    std::lock_guard lock(mutex_);
    return current_;
}

void RecordingSettingsSource::Publish(RecordingSettings settings)
{
    // Built before the lock is taken, so the lock covers only the pointer swap.
    auto fresh = std::make_shared<const RecordingSettings>(std::move(settings));
    std::lock_guard lock(mutex_);
    current_ = std::move(fresh);
}

} // namespace orva::engine
