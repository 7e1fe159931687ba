#pragma once
#include "engine/RecordingSettingsSource.h"
#include "engine/WriteBatch.h"
#include "engine/WriterWakes.h"
#include "platform/AutoResetEvent.h"
#include "platform/WorkerThread.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orva::engine {

// Something the writer thread empties: a channel's ring, written into its files.
class RingDrain {
public:
    virtual ~RingDrain() = default;
    // Handles everything waiting. Safe to call from any thread: it takes its own lock.
    virtual void Drain() = 0;
};

// The one thread ("orva-writer") that does the file work of every channel: the capture
// threads only hand samples and decisions to each channel's ring. It drains a few times a
// second on its own (WriterWakes), and at once when a capture thread or a command wakes it.
//
// Without Start it runs no thread at all and drains only when DrainAll is called, which is how
// simulated-time tests step it.
class RecordingWriter {
public:
    // Each channel's ring holds this many seconds of audio: how long the disk may stall
    // before audio is lost (and replaced by silence in the files).
    static constexpr int kDefaultRingSeconds = 8;

    // batch: how each recording file gathers its audio before writing it; wakes: when the
    // thread drains.
    explicit RecordingWriter(int ringSeconds = kDefaultRingSeconds, WriteBatch batch = WriteBatch{},
                             WriterWakes wakes = WriterWakes{});
    // Stops the thread after a last drain.
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    void Start();
    // Ends the thread after it has drained once more; nothing when it does not run.
    void Stop();
    bool Running() const { return thread_.Running(); }

    void Register(RingDrain* drain);
    // After it returns the thread no longer touches drain.
    void Unregister(RingDrain* drain);

    // Drain at once. From any thread; never waits for the writer.
    void Wake();
    // From a capture thread after it has handed a block over: wakes the thread when urgent
    // (or when every hand-over wakes it); otherwise the thread's period picks the block up.
    void HandedOver(bool urgent)
    {
        if (urgent || wakes_.everyHandOver)
            Wake();
    }
    // No drain running and no wake waiting for one (the period may still begin one). Read in
    // the reverse order of DrainAll's counts.
    bool AtRest() const
    {
        const std::uint64_t finished = drainsFinished_.load();
        return !woken_.load() && drainsBegun_.load() == finished;
    }
    // Drains every registered ring once, on the calling thread.
    void DrainAll();

    int RingSeconds() const { return ringSeconds_; }
    // The settings the files of every channel take when they open; the owner of the recorder
    // publishes each change here.
    RecordingSettingsSource& FileSettings() { return fileSettings_; }
    const RecordingSettingsSource& FileSettings() const { return fileSettings_; }
    const WriteBatch& Batch() const { return batch_; }
    const WriterWakes& Wakes() const { return wakes_; }
    // Drains begun and finished so far (on any thread), for diagnostics: a drain begun after
    // some audio was handed over has written it once it has finished.
    std::uint64_t DrainsBegun() const { return drainsBegun_.load(); }
    std::uint64_t DrainsFinished() const { return drainsFinished_.load(); }

private:
    void run(const std::atomic<bool>& stopping);

    const int ringSeconds_;
    RecordingSettingsSource fileSettings_;
    const WriteBatch batch_;
    const WriterWakes wakes_;
    std::mutex registryMutex_;
    std::vector<RingDrain*> drains_;
    std::atomic<bool> woken_{false};
    std::atomic<std::uint64_t> drainsBegun_{0};
    std::atomic<std::uint64_t> drainsFinished_{0};
    platform::AutoResetEvent event_;
    platform::WorkerThread thread_;
};

} // namespace orva::engine
