#pragma once
#include "common/ChannelTypes.h"
#include "config/Config.h"
#include "engine/ChannelRing.h"
#include "engine/RecordingWriter.h"
#include "engine/PcmRecordingWriter.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orva::engine {

class FinishedFileSink;

// The writer side of one channel: takes what the capture side put in the channel's ring, in
// order, and turns it into files through the channel's PcmRecordingWriter. Every file operation, and
// with it every status and log line that depends on a file really opening or closing, happens
// here, so that they come in the order the capture side decided them even when the disk is
// late.
//
// Drain runs on the writer thread, or on the main thread when a command must be finished
// before it returns (switching off, a format change); its lock lets one of them at a time.
class ChannelFileWriter final : public RingDrain {
public:
    // What the writer side reads of its channel. Name and Folder are called under the drain
    // lock and must return copies safe against the main thread.
    class Owner : public PcmRecordingWriter::Owner {
    public:
        virtual std::string Name() const = 0;
        virtual std::string Folder() const = 0;
        virtual void SetStatus(common::ChannelStatus status) = 0;
        // Milliseconds of sound before the first loud block that a voice-activated file
        // begins with (as far as the ring still holds it).
        virtual int PreRollMs() const { return 0; }
    };

    // settings and clock outlive the writer.
    ChannelFileWriter(Owner& owner, ChannelRing& ring, FinishedFileSink* queue, const RecordingSettingsSource& settings,
                      const platform::Clock& clock, WriteBatch batch = WriteBatch{});
    // Writes what is still waiting and closes and hands on an open file.
    ~ChannelFileWriter() override;
    ChannelFileWriter(const ChannelFileWriter&) = delete;
    ChannelFileWriter& operator=(const ChannelFileWriter&) = delete;

    void Drain() override;

    // Writes what is waiting, closes an open file (logging it) and prepares a writer for
    // format. The caller keeps the capture side from producing meanwhile (the device's
    // channel-list lock), so the ring can be sized anew: sampleCapacity samples.
    // historyReserve samples of what was consumed stay readable for the pre-roll.
    void Reformat(const config::WaveFormatEx& format, std::size_t sampleCapacity, std::size_t entryCapacity,
                  std::size_t historyReserve);
    // Writes what is waiting and sizes the ring anew, keeping the open file; the caller keeps
    // the capture side from producing meanwhile. The sound kept for the pre-roll is given up.
    void ResizeRing(std::size_t sampleCapacity, std::size_t entryCapacity, std::size_t historyReserve);

    bool Recording() const { return recording_.load(std::memory_order_acquire); }
    // The file being written, as of the last drain; empty when none is open. Any thread.
    std::string OpenFile() const;
    // Only while nothing drains (tests, or the main thread after a command).
    const PcmRecordingWriter* Writer() const { return writer_.get(); }

private:
    void handle(const RingEntry& e);
    void handleAudio(const RingEntry& e);
    void writeBlock(const RingEntry& e);
    void fillGap(const RingEntry& e);
    int keepInStep(const RingEntry& e, int frames);
    void reportDropped();
    void endBeforeLongBreak(const RingEntry& e);
    void open(const CaptureTime& time, bool timeFromFirstBlock);
    void openVoice(const CaptureTime& loud);
    void writePreRoll(const CaptureTime& from);
    std::int64_t preRollFrames() const;
    bool roomToResume(const CaptureTime& time);
    void opened();
    void close();
    bool retryDue(const CaptureTime& time) const;
    void fail(const std::exception& e, const CaptureTime& time);
    void reportFailure(const std::exception& e, const CaptureTime& time);
    void pauseForSpace(const std::exception& e, const CaptureTime& time);
    void showStatus();
    void updateRecording() { recording_.store(writer_ && writer_->Recording(), std::memory_order_release); }
    void publishOpenFile();

    Owner& owner_;
    ChannelRing& ring_;
    FinishedFileSink* queue_;
    const RecordingSettingsSource& settings_;
    const platform::Clock& clock_;
    const WriteBatch batch_;
    std::mutex drainMutex_;
    std::unique_ptr<PcmRecordingWriter> writer_;
    std::atomic<bool> recording_{false};
    // A leaf: taken only to copy the name in or out.
    mutable std::mutex openFileMutex_;
    std::string openFile_;
    bool voice_ = false;    // switched on in voice activation
    bool wantFile_ = false; // a file should be open (manual start, or a loud block until silence)
    // After a file failed to open: when (tick), so that retries come at most once a second,
    // and whether the user has been told, so a lasting fault is reported once.
    bool failed_ = false;
    std::int64_t lastFailureTick_ = 0;
    // A full disk closed the file: the channel waits, trying again after a growing pause,
    // until the folder has room for a while of recording.
    bool diskFull_ = false;
    std::int64_t retryMs_ = 0;
    // Samples consumed since the last one written to a file, without a gap among them: the
    // sound the voice activation kept out, from which a pre-roll is taken.
    std::uint64_t unwritten_ = 0;
    // Where the audio written to the open file ended, by capture time; none before the first
    // block of a file.
    std::optional<CaptureTime> writtenEnd_;
    std::int64_t droppedFrames_ = 0; // dropped since the last line about it
};

} // namespace orva::engine
