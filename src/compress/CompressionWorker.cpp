#include "compress/CompressionWorker.h"

#include "compress/RecordingConverter.h"
#include "common/EventLog.h"
#include "common/EventSink.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

namespace orva::compress {

namespace {

void Log(const std::string& message)
{
    common::WriteLogQuietly(message);
}

} // namespace

// One result on its way to the main thread. Shared between the worker, the posted call and
// SetOnDone, so that whichever comes last finds it still alive.
struct CompressionWorker::HandOver {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false; // the main thread has run the done step
    bool cancelled = false;
};

CompressionWorker::CompressionWorker(RecordingConverter& converter, platform::AutoResetEvent& wake,
                                     std::string markerPath, std::string threadName)
    : converter_(converter)
    , wake_(wake)
    , marker_(std::move(markerPath))
    , threadName_(std::move(threadName))
{
}

CompressionWorker::~CompressionWorker()
{
    Terminate();
    WaitFor();
}

void CompressionWorker::Start()
{
    thread_.Start(threadName_, [this](const std::atomic<bool>& stopping) { Execute(stopping); });
}

void CompressionWorker::Terminate()
{
    thread_.RequestStop([this] {
        wake_.Set();
        pause_.Set();
    });
}

void CompressionWorker::WaitFor()
{
    thread_.Join();
}

void CompressionWorker::SetWork(Work work)
{
    std::lock_guard lock(mutex_);
    work_ = std::move(work);
}

std::string CompressionWorker::FileName() const
{
    std::lock_guard lock(mutex_);
    return work_.fileName;
}

void CompressionWorker::SetOnDone(DoneHandler handler)
{
    std::shared_ptr<HandOver> waiting;
    {
        std::lock_guard lock(mutex_);
        onDone_ = std::move(handler);
        if (!onDone_)
            waiting = std::move(pending_);
    }
    if (!waiting)
        return;
    std::lock_guard lock(waiting->mutex);
    waiting->cancelled = true;
    waiting->cv.notify_all();
}

// Linux gives every thread its own nice value; one step nicer than the process.
void CompressionWorker::lowerPriority()
{
    const id_t tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, tid, current + 1);
}

void CompressionWorker::Execute(const std::atomic<bool>& stopping)
{
    lowerPriority();
    while (!stopping.load()) {
        wake_.Wait();
        if (stopping.load())
            break;
        Work work;
        {
            std::lock_guard lock(mutex_);
            work = work_;
        }
        if (work.holdOff.count() > 0)
            pause_.WaitFor(work.holdOff);
        if (stopping.load())
            break;
        if (handOver(work.fileName, convert(work)) && afterDone_)
            afterDone_();
    }
}

ConversionResult CompressionWorker::convert(const Work& work)
{
    const std::string& fileName = work.fileName;
    const int crashes = std::max(work.crashes, marker_.Attempts(fileName));
    if (crashes >= kMaxCrashes) {
        marker_.End();
        if (!work.staleMarker.empty())
            ::unlink(work.staleMarker.c_str());
        try {
            RecordingConverter::MarkFailed(fileName);
        } catch (const std::exception& e) {
            Log(e.what());
        }
        return {ConversionOutcome::Crashed, {}};
    }
    try {
        marker_.Begin(fileName, crashes + 1);
        // The count lives on in this worker's marker now; the one of the run that crashed
        // goes only after, so a crash in between loses nothing.
        if (!work.staleMarker.empty() && work.staleMarker != marker_.Path())
            ::unlink(work.staleMarker.c_str());
    } catch (const std::system_error& e) {
        // Without the marker a crash would go uncounted; the disk that refuses it would refuse
        // the output too.
        if (RecordingConverter::IsDiskTrouble(e.code()))
            return {ConversionOutcome::DiskTrouble, e.what()};
        Log(e.what());
    }
    const ConversionResult result = convertMarked(fileName);
    marker_.End();
    return result;
}

// An exception out of a conversion is shown to the user; the file then counts as failed
// (the converter has set its sidecar to status 4), so the queue goes on with the next file
// instead of waiting for ever on this one.
ConversionResult CompressionWorker::convertMarked(const std::string& fileName)
{
    try {
        const ConversionOutcome outcome = converter_.Run(fileName);
        return {outcome, converter_.LastCause()};
    } catch (const std::exception& e) {
        common::Sink().ShowError("ORVA", e.what());
    } catch (...) {
        common::Sink().ShowError("ORVA", "Unknown error while compressing " + fileName);
    }
    // The error box has told the cause already.
    return {ConversionOutcome::Failed, {}};
}

bool CompressionWorker::handOver(const std::string& fileName, const ConversionResult& result)
{
    auto call = std::make_shared<HandOver>();
    DoneHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (!onDone_)
            return false;
        handler = onDone_;
        pending_ = call;
    }
    common::Sink().Post([call, handler = std::move(handler), fileName, result] {
        std::lock_guard lock(call->mutex);
        if (call->cancelled)
            return;
        try {
            handler(fileName, result);
        } catch (const std::exception& e) {
            common::Sink().ShowError("ORVA", e.what());
        }
        // Even after an error: the worker must not wait for ever.
        call->finished = true;
        call->cv.notify_all();
    });
    bool finished = false;
    {
        std::unique_lock lock(call->mutex);
        call->cv.wait(lock, [&] { return call->finished || call->cancelled; });
        finished = call->finished;
    }
    std::lock_guard lock(mutex_);
    if (pending_ == call)
        pending_.reset();
    return finished;
}

} // namespace orva::compress
