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
// (the second from the start of the ring when the range wraps). The window keeps the ring it
// points into alive: a lost stream drops the player's ring on the refill thread while the
// spectrum may still be reading this one.
struct PlayWindow {
    const std::uint8_t* p1 = nullptr;
    std::uint32_t n1 = 0;
    const std::uint8_t* p2 = nullptr;
    std::uint32_t n2 = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> keep;
};

// Plays one decoded file through a playback stream on the output's device. The decoded audio
// goes into a 4-second ring that the stream pulls from on its own thread; a thread of the
// player's ("orva-play") refills what was heard since the last refill every 400 ms, so the file
// is decoded in small steps and never more than the ring ahead, and the stream never waits for
// the disk. The spectrum reads what is about to be heard from the same ring. The playing time
// comes from what the stream has heard, through the table of what was written where.
//
// Every public operation takes the channel lock (waiting at most 250 ms; without it the
// operation does nothing). The end of the file reaches the owner through the poster, on the
// owner's thread, after the channel has stopped.
class FilePlayer : private platform::PlaybackSource {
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
    ~FilePlayer() override;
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
    // Hundredths of a decibel, -10000 (silence) to 0 (full level).
    void SetVolume(int hundredthsDb);
    // -10000 (left only) to 10000 (right only); the other side is lowered by that many
    // hundredths of a decibel.
    void SetPan(int pan);
    void SetStartTime(int ms);
    void SetEndTime(int ms);

    // Lends up to maxBytes of the audio queued from offset bytes past what is heard now, read
    // from the ring; that part of the ring stays unchanged until UnlockPlayWindow, and its
    // memory as long as the window is held.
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
    // Raised on the thread that found the stream lost.
    std::function<void(FilePlayer&)> OnStreamLost;

    // One refill step; what the refill thread runs every period. A failure inside is logged
    // and stops the playback with the end notice.
    void Tick();
    // Closes the stream (stopping); the output's CloseDevice.
    void ReleaseStream();

private:
    // The stream's side: runs on the stream's thread, so it takes no lock.
    std::size_t Pull(std::uint8_t* out, std::size_t bytes) override;

    // Raises a failing result of the sound layer as the output device's.
    void check(std::error_code result) const;
    using Lock = std::unique_lock<std::recursive_timed_mutex>;
    Lock lock();
    void refillLoop(const std::atomic<bool>& stopping);
    void setActive(bool on);
    void openStream();
    void applyGains();
    void releaseStreamLocked();
    void stopLocked();
    void prime();
    void tickLocked();
    void refill();
    void checkStall(std::int64_t now);
    enum class Fill { Decoded, Silence };
    void fillUpTo(std::uint64_t end, Fill kind);
    void fill(std::uint64_t from, std::uint32_t length, Fill kind);
    void silence(std::uint64_t from, std::uint32_t length, std::int64_t time);
    void streamLost();
    void endReached();
    std::uint64_t heard();
    platform::PcmFormat format() const { return {sampleRate_, channels_, bits_}; }

    PlaybackOutput& output_;
    const platform::Clock& clock_;
    Poster post_;
    std::recursive_timed_mutex mutex_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::unique_ptr<platform::PlaybackStream> stream_;
    std::unique_ptr<AudioFileReader> reader_;
    std::string fileName_;
    std::atomic<bool> windowOut_{false};
    bool primed_ = false;
    int sampleRate_ = 0, channels_ = 0, bits_ = 0, blockAlign_ = 0;
    int duration_ = 0, startTime_ = 0, endTime_ = 0;
    std::uint32_t bufferSize_ = 0, silenceChunk_ = 0;
    // Positions in bytes since the ring was primed: what the refills wrote, what the stream
    // pulled, and where the stream's last start was. Heard <= pulled <= written <= heard + ring.
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> pulled_{0};
    std::uint64_t startedAt_ = 0;
    // Where the file's audio ends (bytes since priming), -1 while it goes on.
    std::int64_t endAt_ = -1;
    std::int64_t lastRefill_ = 0;
    int volume_ = 0, pan_ = 0;
    // What was heard at the last refill, and since when (-1: not watched yet).
    std::uint64_t stallHeard_ = 0;
    std::int64_t stallSince_ = -1;
    std::atomic<int> state_{Stopped};
    PlaybackPositions times_;
    // Replaced, never resized, once lent: see PlayWindow.
    std::shared_ptr<std::vector<std::uint8_t>> ring_;

    std::atomic<bool> active_{false};
    platform::AutoResetEvent wake_;
    platform::WorkerThread thread_;
};

} // namespace orva::browser
