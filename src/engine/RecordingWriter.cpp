#include "engine/RecordingWriter.h"

#include "common/EventLog.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

namespace orva::engine {

RecordingWriter::RecordingWriter(int ringSeconds, WriteBatch batch, WriterWakes wakes)
    : ringSeconds_(std::max(1, ringSeconds))
    , batch_(batch)
    , wakes_(wakes)
{
    drains_.reserve(64);
}

RecordingWriter::~RecordingWriter()
{
    Stop();
}

void RecordingWriter::Start()
{
    thread_.Start("orva-writer", [this](const std::atomic<bool>& stopping) { run(stopping); });
}

void RecordingWriter::Stop()
{
    thread_.Stop([this] { event_.Set(); });
}

void RecordingWriter::Register(RingDrain* drain)
{
    std::lock_guard lock(registryMutex_);
    if (std::find(drains_.begin(), drains_.end(), drain) == drains_.end())
        drains_.push_back(drain);
}

void RecordingWriter::Unregister(RingDrain* drain)
{
    std::lock_guard lock(registryMutex_);
    drains_.erase(std::remove(drains_.begin(), drains_.end(), drain), drains_.end());
}

// Only the first wake after a drain sets the event: a pass of 64 channels costs one wake.
void RecordingWriter::Wake()
{
    if (!woken_.exchange(true, std::memory_order_acq_rel))
        event_.Set();
}

// Counted as begun before the pending wake is taken, so whoever sees no wake pending and as
// many drains finished as begun knows the writer is at rest. The wake is taken before any ring
// is read, so what was handed over before it is drained now.
void RecordingWriter::DrainAll()
{
    std::lock_guard lock(registryMutex_);
    drainsBegun_.fetch_add(1);
    woken_.store(false);
    struct Finished {
        std::atomic<std::uint64_t>& count;
        ~Finished() { count.fetch_add(1); }
    } finished{drainsFinished_};
    for (RingDrain* drain : drains_)
        drain->Drain();
}

void RecordingWriter::run(const std::atomic<bool>& stopping)
{
    while (!stopping.load()) {
        event_.WaitFor(std::max(wakes_.period, std::chrono::milliseconds{1}));
        try {
            DrainAll();
        } catch (const std::exception& e) {
            // A channel reports its own failures; anything escaping it must not end the
            // thread that writes every other channel.
            common::WriteLog(std::string("Recording writer: ") + e.what());
        }
    }
    try {
        DrainAll();
    } catch (...) {
    }
}

} // namespace orva::engine
