#include "engine/RecordingWriter.h"

#include "common/EventLog.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

namespace orva::engine {

namespace {
// How often the thread looks at the rings when nobody wakes it.
constexpr std::chrono::milliseconds kPoll{100};
} // namespace

RecordingWriter::RecordingWriter(int ringSeconds, WriteBatch batch)
    : ringSeconds_(std::max(1, ringSeconds)), batch_(batch)
{
    drains_.reserve(64);
}

RecordingWriter::~RecordingWriter() { Stop(); }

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

void RecordingWriter::DrainAll()
{
    woken_.store(false, std::memory_order_release);
    std::lock_guard lock(registryMutex_);
    drainsBegun_.fetch_add(1);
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
        event_.WaitFor(kPoll);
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
