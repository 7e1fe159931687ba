#include "system/RecordingServices.h"

#include "archive/ArchiveSettings.h"
#include "archive/RecordingArchiver.h"
#include "common/EventLog.h"
#include "common/EventSink.h"
#include "compress/CrashRecovery.h"
#include "compress/SidecarRebuild.h"
#include "compress/CompressionQueue.h"
#include "engine/RecordingWriter.h"
#include "platform/Clock.h"
#include "system/CleanupThread.h"

namespace orva::system {

RecordingServices::RecordingServices(const platform::Clock& clock)
    : clock_(clock)
    , writer_(std::make_unique<engine::RecordingWriter>())
{
}

RecordingServices::~RecordingServices()
{
    EndFileWork();
    StopCleanup();
}

void RecordingServices::StartArchiveAndCleanup(const config::SettingsRecord& settings)
{
    archiver_ = std::make_unique<archive::RecordingArchiver>(clock_, settings.DataFolder,
                                                             archive::ResolvedArchiveSettings(settings));
    archiver_->Start();
    cleanup_ = std::make_unique<CleanupThread>(cleanupEvent_, clock_);
    // A recording waiting for the archive is its only copy: neither rule deletes it.
    cleanup_->SetKeep([this](const std::string& sidecarPath) { return archiver_->IsPending(sidecarPath); });
    // Space it freed may be what a postponed compression waits for. The queue outlives it.
    cleanup_->SetOnSpaceFreed([this] {
        if (queue_)
            queue_->RetryNow();
    });
    // One day in the past, so the first compression result of the run leads to a pass.
    cleanup_->SetLastRun(clock_.Now() - 1.0);
    Publish(settings);
    cleanup_->Start();
}

void RecordingServices::StartWriter()
{
    writer_->Start();
}

void RecordingServices::takeCompressionResult(const std::string& message, const std::string& sidecarPath)
{
    common::WriteLog(message);
    common::Sink().CompressionResult(message, sidecarPath);
    // The archiver takes the recording when it is ready (a failure or a postponement is not).
    if (archiver_)
        archiver_->Add(sidecarPath);
    cleanupEvent_.Set();
}

void RecordingServices::CreateQueue(const config::SettingsRecord& settings)
{
    queue_ = std::make_unique<compress::CompressionQueue>(
        settings.BaseFolder, compress::CompressionQueue::WorkerCount(settings.CompressionWorkers));
    queue_->SetOnMessage([this](const std::string& message, const std::string& sidecarPath) {
        takeCompressionResult(message, sidecarPath);
    });
    compress::RecoverCrashedRecordings(settings.DataFolder, *queue_, settings);
}

void RecordingServices::LoadQueue()
{
    if (queue_)
        queue_->LoadQueue();
}

// The threads that act on settings get them as they are now: the writer for the files opened
// from now on, the cleanup for its next pass and check, the archive for its next round.
void RecordingServices::Publish(const config::SettingsRecord& c)
{
    if (writer_)
        writer_->FileSettings().Publish(engine::RecordingSettings::From(c));
    if (cleanup_)
        cleanup_->SetSettings({c.DataFolder, c.OutputPath, c.Days, c.MinFreeMB, compress::RecordingFolders(c)});
    if (archiver_) {
        archiver_->SetRecordingFolders(compress::RecordingFolders(c));
        archiver_->SetSettings(archive::ResolvedArchiveSettings(c));
    }
}

void RecordingServices::StopCleanup()
{
    cleanup_.reset(); // tells it to end, wakes it and waits
}

void RecordingServices::BeginQueueShutdown()
{
    if (queue_)
        queue_->BeginShutdown();
}

void RecordingServices::EndFileWork()
{
    writer_.reset();
    queue_.reset();
}

void RecordingServices::StopArchive()
{
    archiver_.reset();
}

} // namespace orva::system
