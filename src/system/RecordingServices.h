#pragma once
#include "config/Config.h"
#include "platform/AutoResetEvent.h"
#include "platform/Clock.h"

#include <memory>
#include <string>

namespace orva::compress {
class CompressionQueue;
}
namespace orva::engine {
class RecordingWriter;
}
namespace orva::archive {
class RecordingArchiver;
}

namespace orva::system {

class CleanupThread;

// The threads that do the recorder's file work behind the channels, brought up and taken
// down in the order they depend on each other: the writer ("orva-writer", the channels' files),
// the compression queue ("orva-compress"...), the cleanup ("orva-cleanup") and the archive
// ("orva-archive"). The archive outlives the cleanup, which asks it what still waits; the
// cleanup's event outlives the queue, whose last results may still arrive after the close.
//
// Thread: the owner thread only; each service runs on its own thread and gets the settings as
// values through Publish.
class RecordingServices {
public:
    // clock: the clock of the cleanup's and the archive's ages; it outlives the services.
    explicit RecordingServices(const platform::Clock& clock);
    ~RecordingServices();
    RecordingServices(const RecordingServices&) = delete;
    RecordingServices& operator=(const RecordingServices&) = delete;

    // The writer exists from construction (it is started later) until EndFileWork.
    engine::RecordingWriter& Writer() const { return *writer_; }
    // The queue from CreateQueue until EndFileWork; nullptr otherwise.
    compress::CompressionQueue* Queue() const { return queue_.get(); }

    // The archive and the cleanup, with the settings as they are.
    void StartArchiveAndCleanup(const config::SettingsRecord& settings);
    void StartWriter();
    // The compression queue; recordings a crash or power cut left open are repaired and
    // queued before any channel can start a new one.
    void CreateQueue(const config::SettingsRecord& settings);
    // The list saved at the last close, after the channels exist.
    void LoadQueue();
    // Hands the settings' values to every running service.
    void Publish(const config::SettingsRecord& settings);

    void StopCleanup();
    // The queue takes what the closing channels hand in without starting a compression the
    // close would cut off; EndFileWork then ends the writer and the queue (after the channels).
    void BeginQueueShutdown();
    void EndFileWork();
    void StopArchive();

private:
    void takeCompressionResult(const std::string& message, const std::string& sidecarPath);

    const platform::Clock& clock_;
    // Wakes the cleanup thread.
    platform::AutoResetEvent cleanupEvent_;
    std::unique_ptr<archive::RecordingArchiver> archiver_;
    std::unique_ptr<CleanupThread> cleanup_;
    std::unique_ptr<compress::CompressionQueue> queue_;
    std::unique_ptr<engine::RecordingWriter> writer_;
};

} // namespace orva::system
