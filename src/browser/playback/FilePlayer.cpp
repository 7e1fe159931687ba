#include "browser/playback/FilePlayer.h"

#include "browser/playback/AudioFileReader.h"
#include "browser/playback/PlaybackGains.h"
#include "browser/playback/PlaybackOutput.h"
#include "platform/sound/SoundFailure.h"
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
    releaseStreamLocked();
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
    releaseStreamLocked();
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

void FilePlayer::openStream()
{
    if (stream_)
        return;
    if (!reader_)
        throw std::runtime_error("No file opened");
    const std::uint32_t avg = reader_->Format().avgBytesPerSec;
    const std::uint32_t align = blockAlign_;
    bufferSize_ = static_cast<std::uint32_t>(std::uint64_t(avg) * kBufferMs / 1000) / align * align;
    silenceChunk_ = static_cast<std::uint32_t>(std::uint64_t(kPeriodMs) * 200 * avg / 100'000) / align * align;
    ring_ = std::make_shared<std::vector<std::uint8_t>>(bufferSize_, format().SilenceByte());
    written_ = 0;
    pulled_ = 0;
    startedAt_ = 0;
    primed_ = false;
    endAt_ = -1;
    std::unique_ptr<platform::PlaybackStream> stream;
    check(output_.OpenDevice().OpenStream(format(), *this, stream));
    stream_ = std::move(stream);
    applyGains();
}

void FilePlayer::applyGains()
{
    const SideGains gains = GainsFromVolumeAndPan(volume_, pan_);
    check(stream_->SetGains(gains.left, gains.right));
}

void FilePlayer::releaseStreamLocked()
{
    setActive(false);
    stream_.reset(); // no pull runs once it is gone
    ring_.reset();   // a window lent to the spectrum keeps its own reference
    state_ = Stopped;
    primed_ = false;
    endAt_ = -1;
    written_ = 0;
    pulled_ = 0;
    windowOut_ = false;
    try {
        if (reader_)
            reader_->Seek(0);
    } catch (const std::exception&) {
        // The next Play reports a reader that cannot seek; releasing must not fail.
    }
}

void FilePlayer::ReleaseStream()
{
    std::lock_guard guard(mutex_);
    releaseStreamLocked();
}

void FilePlayer::Play()
{
    Lock l = lock();
    if (!l || state_ == Playing)
        return;
    openStream();
    if (!primed_)
        prime();
    startedAt_ = pulled_;
    const std::error_code r = stream_->Start();
    if (r == platform::SoundError::StreamLost) {
        streamLost();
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
    openStream();
    if (state_ == Playing) {
        setActive(false);
        check(stream_->Stop());
        // What the stream pulled and never played is played on resuming.
        pulled_ = heard();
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
    if (!stream_)
        return;
    setActive(false);
    check(stream_->Stop());
    state_ = Stopped;
    written_ = 0;
    pulled_ = 0;
    startedAt_ = 0;
    reader_->Seek(0);
    primed_ = false;
    endAt_ = -1;
}

std::int64_t FilePlayer::Position()
{
    Lock l = lock();
    if (!l)
        return 0;
    if (primed_ && stream_) {
        const std::int64_t t = times_.TimeAt(heard());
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
    if (stream_)
        applyGains();
}

void FilePlayer::SetPan(int p)
{
    Lock l = lock();
    if (!l)
        return;
    pan_ = p;
    if (stream_)
        applyGains();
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

std::uint64_t FilePlayer::heard()
{
    return startedAt_ + stream_->HeardBytes();
}

// Nothing is heard yet, so the whole ring is free.
void FilePlayer::prime()
{
    times_.Clear();
    fillUpTo(bufferSize_, Fill::Decoded);
    primed_ = true;
}

std::size_t FilePlayer::Pull(std::uint8_t* out, std::size_t bytes)
{
    const std::uint64_t from = pulled_.load(std::memory_order_relaxed);
    const std::uint64_t ready = written_.load(std::memory_order_acquire) - from;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, ready));
    n -= n % static_cast<std::size_t>(blockAlign_);
    const auto at = static_cast<std::size_t>(from % bufferSize_);
    const std::size_t first = std::min<std::size_t>(n, bufferSize_ - at);
    std::memcpy(out, ring_->data() + at, first);
    std::memcpy(out + first, ring_->data(), n - first);
    pulled_.store(from + n, std::memory_order_release);
    return n;
}

void FilePlayer::Tick()
{
    Lock l = lock();
    if (!l)
        return;
    try {
        tickLocked();
    } catch (const std::exception& e) {
        // Going on would leave the stream playing silence while the channel says it plays.
        common::WriteLog("Playback of " + fileName_ + " stopped: " + e.what());
        try {
            stopLocked();
        } catch (const std::exception&) {
            releaseStreamLocked();
        }
        endReached();
    }
}

void FilePlayer::tickLocked()
{
    if (!stream_ || state_ != Playing)
        return;
    if (stream_->Lost()) {
        streamLost();
        return;
    }
    if (endAt_ >= 0 && heard() >= static_cast<std::uint64_t>(endAt_)) {
        stopLocked();
        endReached();
        return;
    }
    const std::int64_t now = clock_.TickMs();
    if (now - lastRefill_ < kPeriodMs)
        return;
    lastRefill_ = now;
    checkStall(now);
    refill();
}

// A stream whose device stopped taking audio may never say so: what it heard simply stands
// still. Standing still for longer than the ring holds means nothing is being heard, and
// playing on would only wait for an end that never comes.
void FilePlayer::checkStall(std::int64_t now)
{
    const std::uint64_t at = heard();
    if (at != stallHeard_ || stallSince_ < 0) {
        stallHeard_ = at;
        stallSince_ = now;
        return;
    }
    if (now - stallSince_ > kBufferMs)
        throw std::runtime_error("the output device stopped playing");
}

void FilePlayer::refill()
{
    if (!primed_) {
        prime();
        return;
    }
    const std::uint64_t heardNow = heard();
    if (!windowOut_) {
        fillUpTo(heardNow + bufferSize_, Fill::Decoded);
        return;
    }
    // The spectrum is reading what is queued: keep it unchanged and only top up with silence
    // when the queue runs low.
    if (written_ - heardNow < silenceChunk_)
        fillUpTo(written_ + silenceChunk_, Fill::Silence);
}

// Fills the ring from what was written up to end, then lets the stream have it.
void FilePlayer::fillUpTo(std::uint64_t end, Fill kind)
{
    std::uint64_t at = written_.load(std::memory_order_relaxed);
    while (at < end) {
        const auto offset = static_cast<std::uint32_t>(at % bufferSize_);
        const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - at, bufferSize_ - offset));
        fill(at, length, kind);
        at += length;
    }
    written_.store(at, std::memory_order_release);
}

// Fills one stretch of the ring that does not wrap, from position from on: decoded audio while
// the file lasts (when asked for), silence after it.
void FilePlayer::fill(std::uint64_t from, std::uint32_t length, Fill kind)
{
    std::uint8_t* const stretch = ring_->data() + from % bufferSize_;
    std::uint32_t done = 0;
    if (kind == Fill::Decoded && endAt_ == -1) {
        done = reader_->Read(stretch, length);
        if (done > 0)
            times_.AddRegion(from, from + done, reader_->SampleStart(), reader_->SampleEnd());
        if (done < length) {
            // The file ran out here: the end comes when the stream has heard up to it, and the
            // file is never played again from the start.
            endAt_ = static_cast<std::int64_t>(from + done);
            const std::int64_t endTime = reader_->SampleEnd();
            reader_->Seek(0);
            silence(from + done, length - done, endTime);
            return;
        }
    }
    silence(from + done, length - done, reader_->SampleEnd());
}

void FilePlayer::silence(std::uint64_t from, std::uint32_t length, std::int64_t time)
{
    if (length == 0)
        return;
    std::memset(ring_->data() + from % bufferSize_, format().SilenceByte(), length);
    times_.AddRegion(from, from + length, time, time);
}

void FilePlayer::streamLost()
{
    const bool wasPlaying = state_ == Playing;
    releaseStreamLocked();
    if (OnStreamLost)
        OnStreamLost(*this);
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
    if (!l || !primed_ || !stream_)
        return w;
    const std::uint64_t from = heard() + offset;
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    if (written <= from)
        return w;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(maxBytes, written - from));
    const auto start = static_cast<std::uint32_t>(from % bufferSize_);
    w.keep = ring_;
    w.p1 = ring_->data() + start;
    w.n1 = bufferSize_ - start;
    if (n <= w.n1) {
        w.n1 = n;
    } else {
        w.p2 = ring_->data();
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
