#include "compress/TProcessThread.h"

#include "compress/TConverter.h"
#include "common/EventSink.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace orva::compress {

// One result on its way to the main thread. Shared between the worker, the posted call and
// SetOnDone, so that whichever comes last finds it still alive.
struct TProcessThread::HandOver {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false; // the main thread has run the done step
    bool cancelled = false;
};

TProcessThread::TProcessThread(TConverter& converter, platform::AutoResetEvent& wake)
    : converter_(converter), wake_(wake)
{
}

TProcessThread::~TProcessThread()
{
    Terminate();
    wake_.Set();
    WaitFor();
}

void TProcessThread::Start()
{
    if (!thread_.joinable())
        thread_ = std::thread([this] { Execute(); });
}

void TProcessThread::WaitFor()
{
    if (thread_.joinable())
        thread_.join();
}

void TProcessThread::SetFileName(std::string fileName)
{
    std::lock_guard lock(mutex_);
    fileName_ = std::move(fileName);
}

std::string TProcessThread::FileName() const
{
    std::lock_guard lock(mutex_);
    return fileName_;
}

void TProcessThread::SetOnDone(DoneHandler handler)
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
void TProcessThread::lowerPriority()
{
    const id_t tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, tid, current + 1);
}

void TProcessThread::Execute()
{
    lowerPriority();
    while (!terminated_.load()) {
        wake_.Wait();
        if (terminated_.load())
            break;
        const std::string fileName = FileName();
        const bool result = convert(fileName);
        handOver(fileName, result);
    }
}

// An exception out of a conversion is shown to the user; the file then counts as failed
// (the converter has set its sidecar to status 4), so the queue goes on with the next file
// instead of waiting for ever on this one.
bool TProcessThread::convert(const std::string& fileName)
{
    try {
        return converter_.Convert(fileName);
    } catch (const std::exception& e) {
        common::Sink().ShowError("ORVA", e.what());
    } catch (...) {
        common::Sink().ShowError("ORVA", "Unknown error while compressing " + fileName);
    }
    return false;
}

void TProcessThread::handOver(const std::string& fileName, bool result)
{
    auto call = std::make_shared<HandOver>();
    DoneHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (!onDone_)
            return;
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
    {
        std::unique_lock lock(call->mutex);
        call->cv.wait(lock, [&] { return call->finished || call->cancelled; });
    }
    std::lock_guard lock(mutex_);
    if (pending_ == call)
        pending_.reset();
}

} // namespace orva::compress
