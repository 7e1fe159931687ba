#pragma once
#include "platform/AutoResetEvent.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orva::compress {

class TConverter;

// The compression worker: sleeps on the queue's wake event, converts the file it was given,
// and hands the result to the main thread, waiting until the main thread has taken it. It
// runs one step below normal priority so that recording always comes first.
//
// The hand-over can be cancelled: the main thread clears OnDone when the program ends and
// then waits for this thread, so a hand-over still waiting for the main thread must not keep
// this thread from ending (a blocking call into a main thread that is itself waiting here
// would never return).
class TProcessThread {
public:
    using DoneHandler = std::function<void(const std::string& fileName, bool result)>;

    TProcessThread(TConverter& converter, platform::AutoResetEvent& wake);
    // Terminate, wake and wait.
    ~TProcessThread();
    TProcessThread(const TProcessThread&) = delete;
    TProcessThread& operator=(const TProcessThread&) = delete;

    void Start();
    // Asks the loop to end at its next test; the caller then signals the wake event.
    void Terminate() { terminated_.store(true); }
    // Waits until the thread has ended (nothing when it never started).
    void WaitFor();

    // The sidecar path to convert at the next wake.
    void SetFileName(std::string fileName);
    std::string FileName() const;

    // Runs in the main thread after each conversion. Clearing it also releases a hand-over
    // that is still waiting for the main thread; that result is then dropped.
    void SetOnDone(DoneHandler handler);

private:
    struct HandOver;

    void Execute();
    void lowerPriority();
    bool convert(const std::string& fileName);
    void handOver(const std::string& fileName, bool result);

    TConverter& converter_;
    platform::AutoResetEvent& wake_;
    std::atomic<bool> terminated_{false};
    mutable std::mutex mutex_;
    std::string fileName_;
    DoneHandler onDone_;
    std::shared_ptr<HandOver> pending_;
    std::thread thread_;
};

} // namespace orva::compress
