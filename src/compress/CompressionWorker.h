#pragma once
#include "compress/ConversionMarker.h"
#include "compress/ConversionOutcome.h"
#include "platform/AutoResetEvent.h"
#include "platform/WorkerThread.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orva::compress {

class RecordingConverter;

// One compression worker (thread "orva-compress", the further ones "orva-compress2" and so
// on): sleeps on its wake event, converts the file it was given, and hands the result to the
// main thread, waiting until the main thread has taken it. It runs one step below normal
// priority so that recording always comes first.
//
// Each conversion is framed by the worker's own in-work marker, so a recording whose
// conversion ended the program twice is set aside instead of being tried at every start.
//
// The hand-over can be cancelled: the main thread clears OnDone when the program ends and
// then waits for this thread, so a hand-over still waiting for the main thread must not keep
// this thread from ending (a blocking call into a main thread that is itself waiting here
// would never return).
class CompressionWorker {
public:
    using DoneHandler = std::function<void(const std::string& fileName, const ConversionResult& result)>;

    // One file to convert.
    struct Work {
        std::string fileName;
        std::chrono::milliseconds holdOff{0}; // the pause before starting it (a retry after the disk failed)
        int crashes = 0;                      // conversions of it that ended the program before
        std::string staleMarker;              // the marker that counted them, when not this worker's
    };

    static constexpr const char* kThreadName = "orva-compress";
    // Conversions of one recording that may end the program before it is set aside.
    static constexpr int kMaxCrashes = 2;

    CompressionWorker(RecordingConverter& converter, platform::AutoResetEvent& wake, std::string markerPath,
                      std::string threadName = kThreadName);
    // Terminate, wake and wait.
    ~CompressionWorker();
    CompressionWorker(const CompressionWorker&) = delete;
    CompressionWorker& operator=(const CompressionWorker&) = delete;

    void Start();
    // Asks the loop to end and wakes it, also out of a hold-off.
    void Terminate();
    // Waits until the thread has ended (nothing when it never started).
    void WaitFor();

    // The sidecar path to convert at the next wake, and how long to wait before starting it
    // (a retry after the disk failed).
    void SetWork(Work work);
    std::string FileName() const;
    // Ends the pause before a retry at once (or the next one, when none is running).
    void EndHoldOff() { pause_.Set(); }

    // Runs in the main thread after each conversion. Clearing it also releases a hand-over
    // that is still waiting for the main thread; that result is then dropped.
    void SetOnDone(DoneHandler handler);
    // Runs on this thread once the main thread has taken a result (the queue saves its lists
    // there, so that neither the main thread nor a recording thread waits for the disk).
    void SetAfterDone(std::function<void()> handler) { afterDone_ = std::move(handler); }

private:
    struct HandOver;

    void Execute(const std::atomic<bool>& stopping);
    void lowerPriority();
    ConversionResult convert(const Work& work);
    ConversionResult convertMarked(const std::string& fileName);
    bool handOver(const std::string& fileName, const ConversionResult& result);

    RecordingConverter& converter_;
    platform::AutoResetEvent& wake_;
    platform::AutoResetEvent pause_;
    ConversionMarker marker_;
    mutable std::mutex mutex_;
    Work work_;
    std::string threadName_;
    DoneHandler onDone_;
    std::function<void()> afterDone_;
    std::shared_ptr<HandOver> pending_;
    platform::WorkerThread thread_;
};

} // namespace orva::compress
