#pragma once
#include "browser/playback/PlaybackPositions.h"
#include "platform/AutoResetEvent.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"
#include "platform/sound/SoundServices.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orva::browser {

class AudioFileReader;
class PlaybackOutput;

// The part of the ring lent to the spectrum: what is about to be heard, in one or two pieces
// (the second from the start of the ring when the range wraps). The window keeps the mirror
// it points into alive: a lost device buffer drops the player's mirror on the refill thread
// while the spectrum may still be reading this one.
struct PlayWindow {
    const std::uint8_t* p1 = nullptr;
    std::uint32_t n1 = 0;
    const std::uint8_t* p2 = nullptr;
    std::uint32_t n2 = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> keep;
};

// Plays one decoded file through a looping 4-second ring on the output's device. A thread of
// its own ("orva-play") refills the part played since the last refill every 400 ms, so the
// file is decoded in small steps and never more than the ring ahead. A mirror of the ring
// lets the spectrum read what is about to be heard without touching the device buffer. The
// playing time comes from the play cursor through the table of what was written where.
//
// Every public operation takes the channel lock (waiting at most 250 ms; without it the
// operation does nothing). The end of the file reaches the owner through the poster, on the
// owner's thread, after the channel has stopped.
class FilePlayer {
public:
    enum State : int { Stopped = 0, Playing = 1, Paused = 2 };
    using Poster = std::function<void(std::function<void()>)>;

    struct Options {
        // Runs a call on the owner's thread; empty: common::Sink().Post.
        Poster post;
        // Tests drive Tick themselves in simulated time.
        bool refillThread = true;
    };

    static constexpr int kBufferMs = 4000;
    static constexpr int kPeriodMs = kBufferMs / 10;

    // clock: the refills' clock; it outlives the player.
    FilePlayer(PlaybackOutput& output, const platform::Clock& clock);
    FilePlayer(PlaybackOutput& output, const platform::Clock& clock, Options options);
    ~FilePlayer();
    FilePlayer(const FilePlayer&) = delete;
    FilePlayer& operator=(const FilePlayer&) = delete;

    // Closes the open file, then opens name (an empty name only closes). Raises the reader's
    // AudioReadError or std::runtime_error "Audio file is empty." / "Invalid number of
    // channels." / "Invalid number of bits per sample."; the channel then has no file.
    void OpenFile(const std::string& name);
    void Play();
    void Pause(); // raises "No file opened" without a file
    void Stop();
    std::int64_t Position();    // ms
    void Seek(std::int64_t ms); // stops; the caller plays again
    void SetVolume(int hundredthsDb);
    void SetPan(int pan);
    void SetStartTime(int ms);
    void SetEndTime(int ms);

    // Lends up to maxBytes of the audio queued from offset bytes past the play cursor, read
    // from the mirror; the mirror stays unchanged until UnlockPlayWindow, and its memory as
    // long as the window is held.
    PlayWindow LockPlayWindow(std::uint32_t offset, std::uint32_t maxBytes);
    void UnlockPlayWindow();

    std::string FileName();
    int Duration(); // ms
    int GetState() const { return state_.load(); }
    int SampleRate() const { return sampleRate_; }
    int Channels() const { return channels_; }
    int BitsPerSample() const { return bits_; }
    int BlockAlign() const { return blockAlign_; }
    int Volume() const { return volume_; }

    // Raised on the owner's thread when playback ran to the end (or stopped on a failure).
    std::function<void(FilePlayer&)> OnEnd;
    // Raised on the thread that found the device buffer lost.
    std::function<void(FilePlayer&)> OnBufferLost;

    // One refill step; what the refill thread runs every period. A failure inside is logged
    // and stops the playback with the end notice.
    void Tick();
    // Drops the device buffer (stopping); the output's CloseDevice.
    void ReleaseBuffer();

private:
    // Raises a failing result of the sound layer as the output device's.
    void check(std::error_code result) const;
    using Lock = std::unique_lock<std::recursive_timed_mutex>;
    Lock lock();
    void refillLoop(const std::atomic<bool>& stopping);
    void setActive(bool on);
    void createBuffer();
    void releaseBufferLocked();
    void stopLocked();
    void prime();
    void tickLocked();
    void refill();
    void checkStall(std::int64_t now);
    void fill(std::uint32_t offset, std::uint32_t length);
    void writeSilence(std::uint32_t offset, std::uint32_t length);
    bool copyToDevice(std::uint32_t offset, std::uint32_t length, const std::uint8_t* src);
    void bufferLost();
    void endReached();
    std::uint32_t playCursor();
    std::uint8_t silenceByte() const { return bits_ == 8 ? 128 : 0; }

    PlaybackOutput& output_;
    const platform::Clock& clock_;
    Poster post_;
    std::recursive_timed_mutex mutex_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::unique_ptr<platform::PlaybackBuffer> buffer_;
    std::unique_ptr<AudioFileReader> reader_;
    std::string fileName_;
    std::atomic<bool> windowOut_{false};
    bool primed_ = false;
    int sampleRate_ = 0, channels_ = 0, bits_ = 0, blockAlign_ = 0;
    int duration_ = 0, startTime_ = 0, endTime_ = 0;
    std::uint32_t bufferSize_ = 0, silenceChunk_ = 0;
    std::uint32_t writePos_ = 0;
    std::int64_t lastRefill_ = 0;
    int volume_ = 0, pan_ = 0;
    std::int32_t endPosition_ = -1;
    // Bytes of file data still ahead of the play cursor once the end is written, and the
    // cursor they were counted from: the end is found by counting what was played, so a file
    // shorter than one refill ends on time instead of a whole ring later.
    std::int64_t leftToPlay_ = 0;
    std::uint32_t lastCursor_ = 0;
    // Where the play cursor stood at the last refill, and since when (-1: not watched yet).
    std::uint32_t stallCursor_ = 0;
    std::int64_t stallSince_ = -1;
    std::atomic<int> state_{Stopped};
    PlaybackPositions times_;
    // Replaced, never resized, once lent: see PlayWindow.
    std::shared_ptr<std::vector<std::uint8_t>> mirror_;

    std::atomic<bool> active_{false};
    platform::AutoResetEvent wake_;
    platform::WorkerThread thread_;
};

} // namespace orva::browser
