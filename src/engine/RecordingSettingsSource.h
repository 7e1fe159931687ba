#pragma once
#include "engine/RecordingSettings.h"

#include <memory>
#include <mutex>

namespace orva::engine {

// The recording settings that files opened from now on take. The owner thread publishes a
// new value after every change; the writer thread takes the current one when it opens a
// file. A value once published never changes, so a reader keeps a consistent set.
class RecordingSettingsSource {
public:
    RecordingSettingsSource();
    explicit RecordingSettingsSource(RecordingSettings initial);

    std::shared_ptr<const RecordingSettings> Current() const;
    void Publish(RecordingSettings settings);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const RecordingSettings> current_;
};

} // namespace orva::engine
