#include "engine/ChannelFileWriter.h"

#include "common/EventLog.h"
#include "common/EventSink.h"
#include "platform/Clock.h"

namespace orva::engine {

namespace {

using common::ChannelStatus;

// How long a file that failed to open waits before the next try.
constexpr std::int64_t kRetryMs = 1000;

} // namespace

ChannelFileWriter::ChannelFileWriter(Owner& owner, ChannelRing& ring, FinishedFileSink* queue)
    : owner_(owner), ring_(ring), queue_(queue)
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
        ring_.Pop();
    }
}

void ChannelFileWriter::Reformat(const config::WaveFormatEx& format, std::size_t sampleCapacity,
                                 std::size_t entryCapacity)
{
    Drain();
    std::lock_guard lock(drainMutex_);
    const bool wasRecording = writer_ && writer_->Recording();
    writer_.reset(); // closes and hands on the open file
    if (wasRecording)
        common::WriteLog("Record complete: " + owner_.Name());
    writer_ = std::make_unique<WAVwriter>(&owner_, format, queue_);
    ring_.Reset(sampleCapacity, entryCapacity);
    wantFile_ = false;
    failed_ = false;
    updateRecording();
}

void ChannelFileWriter::handle(const RingEntry& e)
{
    if (!writer_)
        return;
    switch (e.kind) {
    case RingEntry::Kind::Audio:
        handleAudio(e);
        break;
    case RingEntry::Kind::StartManual:
        voice_ = false;
        wantFile_ = true;
        failed_ = false;
        if (writer_->Recording())
            owner_.SetStatus(ChannelStatus::Recording);
        else
            open(e.time, true);
        break;
    case RingEntry::Kind::StartVoice:
        voice_ = true;
        wantFile_ = writer_->Recording(); // a running voice recording goes on until its silence
        failed_ = false;
        owner_.SetStatus(ChannelStatus::Listening);
        common::WriteLog("VOX Activated for: " + owner_.Name());
        break;
    case RingEntry::Kind::Stop:
    case RingEntry::Kind::DeviceLost:
        owner_.SetStatus(ChannelStatus::Idle);
        wantFile_ = false;
        failed_ = false;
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
        if (e.gapSamples > 0)
            fillGap(e);
        if (e.flags & RingEntry::kOpenBefore)
            wantFile_ = true;
        // A file that failed to open is tried again, at most once a second, so that a disk
        // with room again or a folder that is back does not end the recording for good.
        if (wantFile_ && !writer_->Recording() && (!failed_ || retryDue(e.time)))
            open(e.time, false);
        writeBlock(e);
    } catch (const std::exception& ex) {
        reportFailure(ex, e.time);
    }
}

void ChannelFileWriter::writeBlock(const RingEntry& e)
{
    if (!writer_->Recording())
        return;
    const std::int16_t* first = nullptr;
    const std::int16_t* second = nullptr;
    int firstCount = 0, secondCount = 0;
    ring_.FrontSamples(first, firstCount, second, secondCount);
    writer_->Write(first, firstCount * 2, e.peak, e.time);
    if (secondCount > 0) {
        const int channels = std::max<int>(1, writer_->Format().channels);
        writer_->Write(second, secondCount * 2, e.peak,
                       e.time.After(firstCount / channels, static_cast<int>(writer_->Format().samplesPerSec)));
    }
}

// The capture side could not hand these samples over (the writer was too far behind): one
// log line for the whole gap, and silence in the file so its timeline stays true.
void ChannelFileWriter::fillGap(const RingEntry& e)
{
    const int channels = std::max<int>(1, writer_->Format().channels);
    const int rate = static_cast<int>(writer_->Format().samplesPerSec);
    const std::int64_t frames = e.gapSamples / channels;
    common::WriteLog(GapText(owner_.Name(), rate > 0 ? static_cast<double>(frames) / rate : 0.0));
    if (writer_->Recording())
        writer_->WriteSilence(e.gapSamples, e.time.After(-frames, rate));
}

void ChannelFileWriter::open(const CaptureTime& time, bool timeFromFirstBlock)
{
    try {
        writer_->Start(owner_.Folder(), owner_.Name(), time, timeFromFirstBlock);
    } catch (const std::exception& ex) {
        reportFailure(ex, time);
        return;
    }
    failed_ = false;
    owner_.SetStatus(ChannelStatus::Recording);
    common::WriteLog("Record started: " + owner_.Name());
}

// The audio file is closed even when its sidecar cannot be updated; the log says so either
// way, and the trouble of this one recording is reported without stopping the channel.
void ChannelFileWriter::close()
{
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
    return time.tickMs - lastFailureTick_ >= kRetryMs;
}

// Told once per lasting fault, without waiting for anyone; the panel shows what the channel
// really does now.
void ChannelFileWriter::reportFailure(const std::exception& e, const CaptureTime& time)
{
    lastFailureTick_ = time.tickMs;
    const ChannelStatus status = writer_->Recording() ? ChannelStatus::Recording
                                 : voice_             ? ChannelStatus::Listening
                                                      : ChannelStatus::Idle;
    owner_.SetStatus(status);
    if (failed_)
        return;
    failed_ = true;
    common::WriteLog("Recording failed for " + owner_.Name() + ": " + e.what());
    common::Sink().ShowError("ORVA", e.what());
}

} // namespace orva::engine
