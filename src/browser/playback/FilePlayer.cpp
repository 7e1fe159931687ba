#include "browser/playback/FilePlayer.h"

#include "platform/sound/SoundFailure.h"
#include "browser/playback/AudioFileReader.h"
#include "browser/playback/PlaybackOutput.h"
#include "common/EventLog.h"
#include "common/EventSink.h"
#include "platform/Clock.h"

#include <chrono>
#include <thread>
#include <cstring>
#include <stdexcept>

namespace orva::browser {

namespace {
constexpr auto kLockWait = std::chrono::milliseconds(250);
}

FilePlayer::FilePlayer(PlaybackOutput& output, const platform::Clock& clock) : FilePlayer(output, clock, Options{})
{
}

FilePlayer::FilePlayer(PlaybackOutput& output, const platform::Clock& clock, Options options)
    : output_(output)
    , clock_(clock)
    , post_(std::move(options.post))
{
    if (!post_)
        post_ = [](std::function<void()> fn) { common::Sink().Post(std::move(fn)); };
    if (options.refillThread)
        thread_.Start("orva-play", [this](const std::atomic<bool>& stopping) { refillLoop(stopping); });
    output_.Register(this);
}

FilePlayer::~FilePlayer()
{
    output_.Unregister(this);
    setActive(false);
    thread_.Stop([this] { wake_.Set(); });
    std::lock_guard guard(mutex_);
    releaseBufferLocked();
    reader_.reset();
}

// Polled with try_lock instead of try_lock_for: this C++ library's timed wait goes through
// pthread_mutex_clocklock, which ThreadSanitizer (GCC 12) does not see, so every lock taken
// that way looked unlocked to it and hid real races on the channel behind false ones. A
// millisecond between tries is nothing beside the 250 ms limit and the refill period.
FilePlayer::Lock FilePlayer::lock()
{
    Lock l(mutex_, std::defer_lock);
    const auto limit = std::chrono::steady_clock::now() + kLockWait;
    while (!l.try_lock() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return l;
}

void FilePlayer::setActive(bool on)
{
    if (active_.exchange(on) != on && on)
        wake_.Set();
}

// Sleeps while inactive; while active, a wake-up only restarts the period, and a period that
// passed without one runs a refill step.
void FilePlayer::refillLoop(const std::atomic<bool>& stopping)
{
    while (!stopping) {
        if (!active_) {
            wake_.Wait();
            continue;
        }
        if (wake_.WaitFor(std::chrono::milliseconds(kPeriodMs)))
            continue;
        Lock l = lock();
        if (l && active_ && !stopping)
            Tick();
    }
}

void FilePlayer::check(std::error_code result) const
{
    if (result)
        platform::CheckSound(result, output_.OutputName());
}

void FilePlayer::OpenFile(const std::string& name)
{
    Lock l = lock();
    if (!l)
        return;
    releaseBufferLocked();
    reader_.reset();
    fileName_.clear();
    volume_ = pan_ = 0;
    duration_ = 0;
    sampleRate_ = channels_ = bits_ = blockAlign_ = 0;
    const int start = startTime_, end = endTime_;
    startTime_ = endTime_ = 0;
    if (name.empty())
        return;
    auto reader = std::make_unique<AudioFileReader>(name);
    const auto& f = reader->Format();
    const std::int64_t duration = reader->Duration() / 10'000;
    if (duration <= 0)
        throw std::runtime_error("Audio file is empty.");
    if (f.channels != 1 && f.channels != 2)
        throw std::runtime_error("Invalid number of channels.");
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16)
        throw std::runtime_error("Invalid number of bits per sample.");
    reader_ = std::move(reader);
    duration_ = static_cast<int>(duration);
    sampleRate_ = static_cast<int>(f.samplesPerSec);
    channels_ = f.channels;
    bits_ = f.bitsPerSample;
    blockAlign_ = f.blockAlign;
    SetStartTime(start);
    SetEndTime(end);
    fileName_ = name;
}

void FilePlayer::createBuffer()
{
    if (buffer_)
        return;
    if (!reader_)
        throw std::runtime_error("No file opened");
    const std::uint32_t avg = reader_->Format().avgBytesPerSec;
    const std::uint32_t align = blockAlign_;
    bufferSize_ = static_cast<std::uint32_t>(std::uint64_t(avg) * kBufferMs / 1000) / align * align;
    silenceChunk_ = static_cast<std::uint32_t>(std::uint64_t(kPeriodMs) * 200 * avg / 100'000) / align * align;
    mirror_ = std::make_shared<std::vector<std::uint8_t>>(bufferSize_, silenceByte());
    platform::PcmFormat format{sampleRate_, channels_, bits_};
    std::unique_ptr<platform::PlaybackBuffer> buffer;
    check(output_.OpenDevice().CreateBuffer(format, bufferSize_, buffer));
    buffer_ = std::move(buffer);
    writePos_ = 0;
    primed_ = false;
    endPosition_ = -1;
    times_.Clear();
    check(buffer_->SetVolume(volume_));
    check(buffer_->SetPan(pan_));
}

void FilePlayer::releaseBufferLocked()
{
    setActive(false);
    if (buffer_)
        buffer_->Stop();
    buffer_.reset();
    mirror_.reset(); // a window lent to the spectrum keeps its own reference
    state_ = Stopped;
    primed_ = false;
    endPosition_ = -1;
    writePos_ = 0;
    windowOut_ = false;
    try {
        if (reader_)
            reader_->Seek(0);
    } catch (const std::exception&) {
        // The next Play reports a reader that cannot seek; releasing must not fail.
    }
}

void FilePlayer::ReleaseBuffer()
{
    std::lock_guard guard(mutex_);
    releaseBufferLocked();
}

void FilePlayer::Play()
{
    Lock l = lock();
    if (!l || state_ == Playing)
        return;
    createBuffer();
    if (!primed_)
        prime();
    if (!buffer_)
        return; // lost while priming
    const std::error_code r = buffer_->Play(true);
    if (r == platform::SoundError::StreamLost) {
        bufferLost();
        return;
    }
    check(r);
    state_ = Playing;
    lastRefill_ = clock_.TickMs();
    stallSince_ = -1;
    setActive(true);
}

void FilePlayer::Pause()
{
    Lock l = lock();
    if (!l)
        return;
    createBuffer();
    if (state_ == Playing) {
        setActive(false);
        check(buffer_->Stop());
        state_ = Paused;
    }
}

void FilePlayer::Stop()
{
    Lock l = lock();
    if (l)
        stopLocked();
}

void FilePlayer::stopLocked()
{
    if (!buffer_)
        return;
    setActive(false);
    check(buffer_->Stop());
    state_ = Stopped;
    check(buffer_->SetPlayPosition(0));
    writePos_ = 0;
    reader_->Seek(0);
    primed_ = false;
    endPosition_ = -1;
    leftToPlay_ = 0;
}

std::int64_t FilePlayer::Position()
{
    Lock l = lock();
    if (!l)
        return 0;
    if (primed_ && buffer_) {
        const std::int64_t t = times_.TimeAt(playCursor());
        if (t >= 0)
            return t;
    }
    return reader_ ? reader_->Position() / 10'000 : 0;
}

void FilePlayer::Seek(std::int64_t ms)
{
    Lock l = lock();
    if (!l || !reader_)
        return;
    stopLocked();
    reader_->Seek(ms * 10'000);
}

void FilePlayer::SetVolume(int v)
{
    Lock l = lock();
    if (!l)
        return;
    volume_ = v;
    if (buffer_)
        check(buffer_->SetVolume(v));
}

void FilePlayer::SetPan(int p)
{
    Lock l = lock();
    if (!l)
        return;
    pan_ = p;
    if (buffer_)
        check(buffer_->SetPan(p));
}

void FilePlayer::SetStartTime(int ms)
{
    Lock l = lock();
    if (!l)
        return;
    startTime_ = ms;
    if (reader_) {
        reader_->SetWindowStart(std::int64_t(ms) * 10'000);
        SetEndTime(endTime_);
    }
}

void FilePlayer::SetEndTime(int ms)
{
    Lock l = lock();
    if (!l)
        return;
    if (!reader_ || ms == 0) {
        endTime_ = ms;
        if (reader_)
            reader_->SetWindowLength(0);
        return;
    }
    const std::int64_t len = std::max<std::int64_t>(std::int64_t(ms) * 10'000 - reader_->WindowStart(), 0);
    reader_->SetWindowLength(len);
    endTime_ = static_cast<int>(reader_->WindowLength() / 10'000 + startTime_);
}

std::string FilePlayer::FileName()
{
    Lock l = lock();
    return l ? fileName_ : std::string();
}

int FilePlayer::Duration()
{
    Lock l = lock();
    return l ? duration_ : 0;
}

std::uint32_t FilePlayer::playCursor()
{
    std::uint32_t pos = 0;
    check(buffer_->GetPlayCursor(pos));
    return bufferSize_ ? pos % bufferSize_ : 0;
}

void FilePlayer::prime()
{
    lastCursor_ = playCursor();
    fill(0, bufferSize_);
    if (buffer_)
        primed_ = true;
}

void FilePlayer::Tick()
{
    Lock l = lock();
    if (!l)
        return;
    try {
        tickLocked();
    } catch (const std::exception& e) {
        // Going on would play the ring's old contents round and round: stop and say why.
        common::WriteLog("Playback of " + fileName_ + " stopped: " + e.what());
        try {
            stopLocked();
        } catch (const std::exception&) {
            releaseBufferLocked();
        }
        endReached();
    }
}

void FilePlayer::tickLocked()
{
    if (!buffer_ || state_ != Playing)
        return;
    if (endPosition_ != -1) {
        const std::uint32_t cursor = playCursor();
        leftToPlay_ -= (std::int64_t(cursor) - lastCursor_ + bufferSize_) % bufferSize_;
        lastCursor_ = cursor;
        if (leftToPlay_ <= 0) {
            stopLocked();
            endReached();
            return;
        }
    }
    const std::int64_t now = clock_.TickMs();
    if (now - lastRefill_ < kPeriodMs)
        return;
    lastRefill_ = now;
    checkStall(now);
    if (buffer_)
        refill();
}

// A sound server reports a stream that lost its device only when the buffer is locked or
// started, and its play cursor simply stands still. A cursor that stood still for a whole
// period is probed with a lock; one that stands still for longer than the ring holds means
// nothing is being heard, and playing on would only wait for an end that never comes.
void FilePlayer::checkStall(std::int64_t now)
{
    const std::uint32_t cursor = playCursor();
    if (cursor != stallCursor_ || stallSince_ < 0) {
        stallCursor_ = cursor;
        stallSince_ = now;
        return;
    }
    void *p1 = nullptr, *p2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    const std::error_code r = buffer_->Lock(writePos_, static_cast<std::uint32_t>(blockAlign_), p1, n1, p2, n2);
    if (r == platform::SoundError::StreamLost) {
        bufferLost();
        return;
    }
    if (!r)
        buffer_->Unlock(p1, n1, p2, n2);
    if (now - stallSince_ > kBufferMs)
        throw std::runtime_error("the output device stopped playing");
}

void FilePlayer::refill()
{
    if (!primed_) {
        prime();
        return;
    }
    const std::uint32_t cursor = playCursor();
    if (!windowOut_) {
        if (cursor < writePos_) {
            fill(writePos_, bufferSize_ - writePos_);
            if (buffer_ && cursor > 0)
                fill(0, cursor);
        } else if (cursor > writePos_) {
            fill(writePos_, cursor - writePos_);
        }
        writePos_ = cursor;
        return;
    }
    // The spectrum is reading the mirror: keep it unchanged and only top up with silence when
    // the queue runs low.
    std::int64_t queued = std::int64_t(writePos_) - cursor;
    if (queued <= 0)
        queued += bufferSize_;
    if (queued < silenceChunk_) {
        const std::uint32_t first = std::min(silenceChunk_, bufferSize_ - writePos_);
        writeSilence(writePos_, first);
        if (buffer_ && first < silenceChunk_)
            writeSilence(0, silenceChunk_ - first);
        writePos_ = (writePos_ + silenceChunk_) % bufferSize_;
    }
}

void FilePlayer::fill(std::uint32_t offset, std::uint32_t length)
{
    const std::uint32_t regionEnd = offset + length;
    std::uint32_t at = offset;
    while (at < regionEnd) {
        if (endPosition_ == -1) {
            const std::uint32_t n = reader_->Read(mirror_->data() + at, regionEnd - at);
            if (n > 0)
                times_.AddRegion(at, at + n, reader_->SampleStart(), reader_->SampleEnd());
            at += n;
            if (at < regionEnd) {
                // The file ran out here: count what is still to be heard from the cursor.
                endPosition_ = static_cast<std::int32_t>(at);
                const std::uint32_t cursor = playCursor();
                leftToPlay_ = (std::int64_t(at) - cursor + bufferSize_) % bufferSize_;
                lastCursor_ = cursor;
                const std::int64_t endTime = reader_->SampleEnd();
                reader_->Seek(0);
                // Never play the file again from the start: silence until the channel stops.
                std::memset(mirror_->data() + at, silenceByte(), regionEnd - at);
                times_.AddRegion(at, regionEnd, endTime, endTime);
                at = regionEnd;
            }
        } else {
            std::memset(mirror_->data() + at, silenceByte(), regionEnd - at);
            times_.AddRegion(at, regionEnd, reader_->SampleEnd(), reader_->SampleEnd());
            at = regionEnd;
        }
    }
    copyToDevice(offset, length, mirror_->data() + offset);
}

void FilePlayer::writeSilence(std::uint32_t offset, std::uint32_t length)
{
    std::vector<std::uint8_t> silence(length, silenceByte());
    if (copyToDevice(offset, length, silence.data()))
        times_.AddRegion(offset, offset + length, reader_->SampleEnd(), reader_->SampleEnd());
}

bool FilePlayer::copyToDevice(std::uint32_t offset, std::uint32_t length, const std::uint8_t* src)
{
    if (length == 0)
        return true;
    void *p1 = nullptr, *p2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    const std::error_code r = buffer_->Lock(offset, length, p1, n1, p2, n2);
    if (r == platform::SoundError::StreamLost) {
        bufferLost();
        return false;
    }
    check(r);
    std::memcpy(p1, src, n1);
    if (p2)
        std::memcpy(p2, src + n1, n2);
    check(buffer_->Unlock(p1, n1, p2, n2));
    return true;
}

void FilePlayer::bufferLost()
{
    const bool wasPlaying = state_ == Playing;
    releaseBufferLocked();
    if (OnBufferLost)
        OnBufferLost(*this);
    // The owner's player must not wait for an end that will never come.
    if (wasPlaying)
        endReached();
}

void FilePlayer::endReached()
{
    std::weak_ptr<int> alive = alive_;
    post_([this, alive] {
        if (alive.lock() && OnEnd)
            OnEnd(*this);
    });
}

PlayWindow FilePlayer::LockPlayWindow(std::uint32_t offset, std::uint32_t maxBytes)
{
    PlayWindow w;
    Lock l = lock();
    windowOut_ = false;
    if (!l || !primed_ || !buffer_)
        return w;
    const std::uint32_t cursor = playCursor();
    // The write position meeting the cursor means a refill just wrote the whole ring ahead.
    const std::int64_t queued =
        writePos_ > cursor ? std::int64_t(writePos_) - cursor : std::int64_t(writePos_) + bufferSize_ - cursor;
    const std::int64_t available = queued - offset;
    if (available <= 0)
        return w;
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::int64_t>(maxBytes, available));
    std::uint32_t start = cursor + offset;
    if (start >= bufferSize_)
        start -= bufferSize_;
    w.keep = mirror_;
    w.p1 = mirror_->data() + start;
    w.n1 = bufferSize_ - start;
    if (n <= w.n1) {
        w.n1 = n;
    } else {
        w.p2 = mirror_->data();
        w.n2 = n - w.n1;
    }
    windowOut_ = true;
    return w;
}

void FilePlayer::UnlockPlayWindow()
{
    windowOut_ = false;
}

} // namespace orva::browser
