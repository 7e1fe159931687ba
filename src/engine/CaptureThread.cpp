#include "engine/CaptureThread.h"

#include "engine/TSCapture.h"
#include "common/EventLog.h"
#include "common/EventSink.h"

#include <exception>
#include <string>

namespace orva::engine::capture {

CThread::CThread(TSCapture& device, platform::AutoResetEvent& event)
    : device_(device), event_(event), thread_([this] { Execute(); })
{
}

CThread::~CThread()
{
    Terminate();
    WaitFor();
}

void CThread::Terminate()
{
    terminated_.store(true);
    event_.Set();
}

void CThread::WaitFor()
{
    if (thread_.joinable())
        thread_.join();
}

void CThread::Execute()
{
    try {
        while (!terminated_.load()) {
            event_.Wait();
            if (!terminated_.load())
                device_.Process();
        }
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("Unknown error in the audio capture");
    }
}

void CThread::report(const char* what)
{
    returnValue_.store(-1);
    try {
        common::WriteLog(std::string("Audio capture stopped: ") + what);
        common::Sink().ShowError("ORVA", what);
    } catch (...) {
        // The report must not take the process down with it; the log line may be lost only
        // when the log itself has failed.
    }
}

} // namespace orva::engine::capture
