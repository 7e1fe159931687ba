#include "engine/ChannelFileWriter.h"

#include "common/EventLog.h"
#include "common/EventSink.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/sound/CaptureArrival.h"

#include <algorithm>
#include <cstdio>

namespace orva::engine {

namespace {

using common::ChannelStatus;

// How long a file that failed to open waits before the next try.
constexpr std::int64_t kRetryMs = 1000;
// On a full disk the pause doubles up to this, so that a disk full for hours is not tried
// eight times a second, and one freed again is written within seconds.
constexpr std::int64_t kMaxDiskFullRetryMs = 8000;
// A full disk counts as having room again when this much of the channel's audio fits: enough
// that the next file does not end at once, a little more than the noise of other writers.
constexpr std::int64_t kResumeSeconds = 10;
constexpr std::uint64_t kResumeMinimumBytes = 1 << 20;

} // namespace

ChannelFileWriter::ChannelFileWriter(Owner& owner, ChannelRing& ring, FinishedFileSink* queue,
                                     const RecordingSettingsSource& settings, const platform::Clock& clock,
                                     WriteBatch batch)
    : owner_(owner)
    , ring_(ring)
    , queue_(queue)
    , settings_(settings)
    , clock_(clock)
    , batch_(batch)
{
}

ChannelFileWriter::~ChannelFileWriter()
{
    try {
        Drain();
    } catch (...) {
        // Whatever could not be written is lost; the file below still closes.
    }
    std::lock_guard lock(drainMutex_);
    writer_.reset();
}

void ChannelFileWriter::Drain()
{
    std::lock_guard lock(drainMutex_);
    RingEntry e;
    while (ring_.Front(e)) {
        handle(e);
        // The ring keeps what the files' batches still refer to until it is on the disk.
        ring_.Pop(writer_ ? writer_->HeldFrom() : ChannelRing::kNothingHeld);
    }
    publishOpenFile();
}

std::string ChannelFileWriter::OpenFile() const
{
    std::lock_guard lock(openFileMutex_);
    return openFile_;
}

// A split or a close changes the name between drains; readers see it after the next one.
void ChannelFileWriter::publishOpenFile()
{
    static const std::string kNone;
    const std::string& now = writer_ && writer_->Recording() ? writer_->FileName() : kNone;
    std::lock_guard lock(openFileMutex_);
    if (openFile_ != now)
        openFile_ = now;
}

void ChannelFileWriter::Reformat(const config::WaveFormatEx& format, std::size_t sampleCapacity,
                                 std::size_t entryCapacity, std::size_t historyReserve)
{
    Drain();
    std::lock_guard lock(drainMutex_);
    const bool wasRecording = writer_ && writer_->Recording();
    writer_.reset(); // closes and hands on the open file
    if (wasRecording)
        common::WriteLog("Record complete: " + owner_.Name());
    writer_ = std::make_unique<PcmRecordingWriter>(&owner_, format, queue_, settings_, clock_, batch_);
    ring_.Reset(sampleCapacity, entryCapacity, historyReserve, writer_->HoldSamples());
    wantFile_ = false;
    failed_ = false;
    diskFull_ = false;
    unwritten_ = 0;
    updateRecording();
    publishOpenFile();
}

void ChannelFileWriter::ResizeRing(std::size_t sampleCapacity, std::size_t entryCapacity, std::size_t historyReserve)
{
    Drain();
    std::lock_guard lock(drainMutex_);
    if (writer_)
        writer_->WriteBatches(); // they refer to the ring's audio
    ring_.Reset(sampleCapacity, entryCapacity, historyReserve, writer_ ? writer_->HoldSamples() : 0);
    unwritten_ = 0;
}

void ChannelFileWriter::handle(const RingEntry& e)
{
    if (!writer_)
        return;
    switch (e.kind) {
    case RingEntry::Kind::Audio: handleAudio(e); break;
    case RingEntry::Kind::StartManual:
        voice_ = false;
        wantFile_ = true;
        failed_ = false;
        diskFull_ = false;
        unwritten_ = 0;
        if (writer_->Recording())
            owner_.SetStatus(ChannelStatus::Recording);
        else
            open(e.time, true);
        break;
    case RingEntry::Kind::StartVoice:
        voice_ = true;
        wantFile_ = writer_->Recording(); // a running voice recording goes on until its silence
        failed_ = false;
        diskFull_ = false;
        unwritten_ = 0; // what the ring holds from before the switch-on is no pre-roll
        owner_.SetStatus(ChannelStatus::Listening);
        common::WriteLog("VOX Activated for: " + owner_.Name());
        break;
    case RingEntry::Kind::Stop:
    case RingEntry::Kind::DeviceLost:
        // A channel whose device went stays on in the user's eyes: it is waiting, not idle.
        owner_.SetStatus(e.kind == RingEntry::Kind::DeviceLost ? ChannelStatus::Waiting : ChannelStatus::Idle);
        wantFile_ = false;
        failed_ = false;
        diskFull_ = false;
        unwritten_ = 0;
        close();
        if (e.kind == RingEntry::Kind::DeviceLost)
            common::WriteLog("Recording stopped, the sound device is gone: " + owner_.Name());
        break;
    }
    updateRecording();
}

// Decided by the capture side before this block: the end of a voice recording (the block is
// not written) or the start of one (the block is its first).
void ChannelFileWriter::handleAudio(const RingEntry& e)
{
    try {
        if (e.flags & RingEntry::kCloseBefore) {
            wantFile_ = false;
            owner_.SetStatus(ChannelStatus::Listening);
            close();
        }
        if (e.gapSamples > 0) {
            unwritten_ = 0; // the sound before the gap is not the sound before this block
            fillGap(e);
        }
        endBeforeLongBreak(e);
        if (e.flags & RingEntry::kOpenBefore)
            wantFile_ = true;
        // A file that failed to open is tried again, at most once a second (after a full
        // disk: at growing pauses), so that a disk with room again or a folder that is back
        // does not end the recording for good.
        if (wantFile_ && !writer_->Recording() && (!failed_ || retryDue(e.time))) {
            if (owner_.RecordMode() == common::RecordMode::Voice)
                openVoice(e.time);
            else
                open(e.time, false);
        }
        writeBlock(e);
    } catch (const std::exception& ex) {
        fail(ex, e.time);
    }
    if (writer_->Recording())
        unwritten_ = 0;
    else
        unwritten_ += static_cast<std::uint64_t>(std::max(e.samples, 0));
}

void ChannelFileWriter::writeBlock(const RingEntry& e)
{
    if (!writer_->Recording()) {
        writtenEnd_.reset();
        return;
    }
    const int channels = std::max<int>(1, writer_->Format().channels);
    const int rate = static_cast<int>(writer_->Format().samplesPerSec);
    const std::int16_t* first = nullptr;
    const std::int16_t* second = nullptr;
    int firstCount = 0, secondCount = 0;
    ring_.FrontSamples(first, firstCount, second, secondCount);
    const std::uint64_t position = ring_.ReadPosition();
    const std::uint64_t files = writer_->FilesOpened();
    const int skip = keepInStep(e, (firstCount + secondCount) / channels) * channels;
    const int skipFirst = std::min(skip, firstCount);
    const int skipSecond = std::min(skip - skipFirst, secondCount);
    const CaptureTime from = e.time.After(skip / channels, rate);
    if (firstCount > skipFirst)
        writer_->WriteHeld(first + skipFirst, (firstCount - skipFirst) * 2, e.peak, from, position + skipFirst);
    if (secondCount > skipSecond)
        writer_->WriteHeld(second + skipSecond, (secondCount - skipSecond) * 2, e.peak,
                           e.time.After((firstCount + skipSecond) / channels, rate),
                           position + static_cast<std::uint64_t>(firstCount + skipSecond));
    const CaptureTime end = e.time.After((firstCount + secondCount) / channels, rate);
    if (!writtenEnd_ || end.tickMs > writtenEnd_->tickMs)
        writtenEnd_ = end;
    // A split began a new file: told like any start, so the panel counts the new file's time.
    if (writer_->FilesOpened() != files)
        owner_.SetStatus(ChannelStatus::Recording);
}

// Every block carries the moment it was captured, and a file's samples must keep in step with
// those moments. A block that begins later than the audio before it ended follows audio the
// sound server lost: silence fills the gap. One that begins earlier repeats time the file has
// already been written for: that part is dropped, with a log line. Returns the frames of the
// block to drop. Small differences are the wobble of the capture times and are let be.
int ChannelFileWriter::keepInStep(const RingEntry& e, int frames)
{
    if (!writtenEnd_)
        return 0;
    const std::int64_t aheadMs = e.time.tickMs - writtenEnd_->tickMs;
    const int rate = static_cast<int>(writer_->Format().samplesPerSec);
    const int channels = std::max<int>(1, writer_->Format().channels);
    if (-aheadMs <= platform::kGapToleranceMs)
        reportDropped();
    if (aheadMs > platform::kGapToleranceMs) {
        writer_->WriteSilence(aheadMs * rate / 1000 * channels, *writtenEnd_);
        return 0;
    }
    if (-aheadMs <= platform::kGapToleranceMs)
        return 0;
    const int dropped = static_cast<int>(std::min<std::int64_t>(frames, -aheadMs * rate / 1000));
    droppedFrames_ += dropped;
    return dropped;
}

// One line for a run of dropped blocks, once the audio is back in step (or the file closes).
void ChannelFileWriter::reportDropped()
{
    if (droppedFrames_ == 0)
        return;
    const int rate = std::max<int>(1, static_cast<int>(writer_->Format().samplesPerSec));
    char length[32];
    std::snprintf(length, sizeof length, "%.3f", static_cast<double>(droppedFrames_) / rate);
    droppedFrames_ = 0;
    common::WriteLog("Audio of " + std::string(length) + " s for " + owner_.Name() +
                     " came after its place in the recording was written and was dropped");
}

// After a very long break (a machine that slept) the recording ends where its audio ended, and
// the next block opens a new one, rather than hours of silence being written.
void ChannelFileWriter::endBeforeLongBreak(const RingEntry& e)
{
    if (!writtenEnd_ || !writer_->Recording() || e.time.tickMs - writtenEnd_->tickMs <= platform::kLongestFilledGapMs)
        return;
    close();
}

// The capture side could not hand these samples over (the writer was too far behind): one
// log line for the whole gap, and silence in the file so its timeline stays true.
void ChannelFileWriter::fillGap(const RingEntry& e)
{
    const int channels = std::max<int>(1, writer_->Format().channels);
    const int rate = static_cast<int>(writer_->Format().samplesPerSec);
    const std::int64_t frames = e.gapSamples / channels;
    common::WriteLog(GapText(owner_.Name(), rate > 0 ? static_cast<double>(frames) / rate : 0.0));
    if (writer_->Recording()) {
        writer_->WriteSilence(e.gapSamples, e.time.After(-frames, rate));
        writtenEnd_ = e.time;
    }
}

void ChannelFileWriter::open(const CaptureTime& time, bool timeFromFirstBlock)
{
    if (!roomToResume(time))
        return;
    try {
        writer_->Start(owner_.Folder(), owner_.Name(), time, timeFromFirstBlock);
    } catch (const std::exception& ex) {
        fail(ex, time);
        return;
    }
    opened();
}

// A voice-activated file begins with the sound kept from before its first loud block, so the
// first syllable, which is often below the detect level, is in it; its times move back by
// the pre-roll really written.
void ChannelFileWriter::openVoice(const CaptureTime& loud)
{
    if (!roomToResume(loud))
        return;
    const std::int64_t frames = preRollFrames();
    try {
        writer_->StartVoice(owner_.Folder(), owner_.Name(), loud, frames);
    } catch (const std::exception& ex) {
        fail(ex, loud);
        return;
    }
    opened();
    writePreRoll(loud.After(-frames, static_cast<int>(writer_->Format().samplesPerSec)));
}

// The frames the pre-roll can have: as many as the setting asks for, of the sound the ring
// still holds since the last block written, whole frames only.
std::int64_t ChannelFileWriter::preRollFrames() const
{
    const config::WaveFormatEx& f = writer_->Format();
    const std::uint64_t channels = std::max<std::uint64_t>(1, f.channels);
    const std::uint64_t wanted =
        static_cast<std::uint64_t>(std::clamp(owner_.PreRollMs(), 0, config::kMaxPreRollMs)) * f.samplesPerSec / 1000;
    const std::uint64_t held = std::min<std::uint64_t>(unwritten_, ring_.HistoryReserve()) / channels;
    return static_cast<std::int64_t>(std::min(wanted, held));
}

// Straight from the ring into the new file, without a copy: the ring keeps the history from
// being overwritten while it is read, and then while the file's batch holds it.
void ChannelFileWriter::writePreRoll(const CaptureTime& from)
{
    const std::int64_t frames = preRollFrames();
    if (frames <= 0)
        return;
    const int channels = std::max<int>(1, writer_->Format().channels);
    const int rate = static_cast<int>(writer_->Format().samplesPerSec);
    const std::int16_t* first = nullptr;
    const std::int16_t* second = nullptr;
    int firstCount = 0, secondCount = 0;
    ring_.History(static_cast<std::size_t>(frames * channels), first, firstCount, second, secondCount);
    const std::uint64_t position = ring_.ReadPosition() - static_cast<std::uint64_t>(firstCount + secondCount);
    writer_->WriteHeld(first, firstCount * 2, 0, from, position);
    if (secondCount > 0)
        writer_->WriteHeld(second, secondCount * 2, 0, from.After(firstCount / channels, rate),
                           position + static_cast<std::uint64_t>(firstCount));
}

// After a full disk: a new file only once the folder has room for a while of recording, so
// that a disk with a few blocks free is not filled with files that end at once.
bool ChannelFileWriter::roomToResume(const CaptureTime& time)
{
    if (!diskFull_)
        return true;
    const std::uint64_t wanted = std::max<std::uint64_t>(
        kResumeMinimumBytes, static_cast<std::uint64_t>(writer_->Format().avgBytesPerSec) * kResumeSeconds);
    const std::optional<std::uint64_t> free = platform::FreeBytes(owner_.Folder());
    if (!free || *free >= wanted)
        return true;
    lastFailureTick_ = time.tickMs;
    retryMs_ = std::min(retryMs_ * 2, kMaxDiskFullRetryMs);
    return false;
}

void ChannelFileWriter::opened()
{
    writtenEnd_.reset();
    failed_ = false;
    retryMs_ = kRetryMs;
    owner_.SetStatus(ChannelStatus::Recording);
    if (diskFull_) {
        diskFull_ = false;
        common::WriteLog("Recording resumed for " + owner_.Name() + ", the disk has space again");
    }
    common::WriteLog("Record started: " + owner_.Name());
}

// The audio file is closed even when its sidecar cannot be updated; the log says so either
// way, and the trouble of this one recording is reported without stopping the channel.
void ChannelFileWriter::close()
{
    reportDropped();
    writtenEnd_.reset();
    if (!writer_->Recording() && !writer_->Overlapping())
        return;
    try {
        writer_->Stop();
    } catch (const std::exception& ex) {
        common::WriteLog("Record complete: " + owner_.Name());
        common::WriteLog("Could not finish the recording of " + owner_.Name() + ": " + ex.what());
        common::Sink().ShowError("ORVA", ex.what());
        return;
    }
    common::WriteLog("Record complete: " + owner_.Name());
}

bool ChannelFileWriter::retryDue(const CaptureTime& time) const
{
    return time.tickMs - lastFailureTick_ >= std::max(retryMs_, kRetryMs);
}

void ChannelFileWriter::fail(const std::exception& e, const CaptureTime& time)
{
    if (IsDiskFull(e))
        pauseForSpace(e, time);
    else
        reportFailure(e, time);
}

// The panel shows what the channel really does now.
void ChannelFileWriter::showStatus()
{
    owner_.SetStatus(writer_->Recording() ? ChannelStatus::Recording
                     : voice_             ? ChannelStatus::Listening
                                          : ChannelStatus::Idle);
}

// A full disk ends the file cleanly (its header and sidecar say what it holds, and it goes to
// the queue), is told once for the channel however long it lasts, and leaves the channel
// switched on: it records into a new file once there is room again. Other channels, on other
// disks or not, are not held up.
void ChannelFileWriter::pauseForSpace(const std::exception& e, const CaptureTime& time)
{
    close();
    lastFailureTick_ = time.tickMs;
    retryMs_ = diskFull_ ? std::min(retryMs_ * 2, kMaxDiskFullRetryMs) : kRetryMs;
    showStatus();
    if (diskFull_)
        return;
    diskFull_ = true;
    failed_ = true;
    common::WriteLog("Disk full, recording paused for " + owner_.Name() + ": " + e.what());
    common::Sink().ShowError("ORVA", e.what());
}

// Told once per lasting fault, without waiting for anyone.
void ChannelFileWriter::reportFailure(const std::exception& e, const CaptureTime& time)
{
    lastFailureTick_ = time.tickMs;
    showStatus();
    if (failed_)
        return;
    failed_ = true;
    common::WriteLog("Recording failed for " + owner_.Name() + ": " + e.what());
    common::Sink().ShowError("ORVA", e.what());
}

} // namespace orva::engine
