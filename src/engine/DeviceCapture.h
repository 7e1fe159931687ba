#pragma once
#include "engine/CaptureChannelList.h"
#include "engine/CaptureTime.h"
#include "engine/MeterWatchers.h"
#include "mixer/RecordingLevel.h"
#include "platform/AutoResetEvent.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"
#include "platform/sound/SoundServices.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orva::engine {

// One opened sound-card input. It captures 16-bit stereo through a capture stream that keeps
// two seconds and wakes it once an eighth of a second waits; its capture thread then reads the
// whole blocks that have arrived, splits them into left, right and mono with their peaks and
// feeds every attached channel under the channel-list lock block by block, each block with its
// own capture time (from the sound layer's stamps, or the clock), so a voice
// decision falls on the same eighth of a second however much audio a pass takes. While someone
// watches a meter (MeterWatchers) the sound layer hands over audio in pieces of kWatchedFragmentMs,
// otherwise of kUnwatchedFragmentMs; the first watcher wakes the capture so it switches at once. The capture thread
// ("orva-cap<N>") never touches the disk: the channels hand their audio to the writer thread.
// It owns the input's recording level (mixer::RecordingLevel): the recording line, the level of
// each side and, when switched on, automatic gain control after every pass.
//
// Every sound call is checked: a failure is logged and raised as platform::SoundFailure,
// naming the device. Created stopped. A capture pass allocates nothing.
class DeviceCapture {
public:
    static constexpr int kWatchedFragmentMs = 50;
    static constexpr int kUnwatchedFragmentMs = 500;

    // Opens the input deviceId ("" for the primary one) and its source controls, found by the
    // same id (controls found by the device's place in a list could be another device's once a
    // device is plugged in). mixerDeviceNumber -1 opens no controls; any other value opens
    // deviceId's.
    // Only 2 channels of 16 bits are accepted (anything else fails as an unsupported format).
    // clock: the capture times' clock; it outlives the device.
    DeviceCapture(platform::SoundServices& sound, const platform::Clock& clock, const std::string& deviceId,
                  int mixerDeviceNumber, int sampleRate, int channels, int bitsPerSample);
    // A device that is not there now (unplugged, or its sound server not yet running): it holds
    // its place and its channels, counts as lost, and Reopen opens it once it is back.
    struct Absent {};
    DeviceCapture(platform::SoundServices& sound, const platform::Clock& clock, const std::string& deviceId,
                  int mixerDeviceNumber, int sampleRate, Absent);
    // Stops the device first if its owner has not.
    ~DeviceCapture();
    DeviceCapture(const DeviceCapture&) = delete;
    DeviceCapture& operator=(const DeviceCapture&) = delete;

    // Starts capturing and the capture thread; nothing when running. Fails while released.
    void Start();
    // Ends the capture thread and capturing; nothing when stopped. Returns at once even when
    // no more audio arrives: it wakes the thread itself rather than waiting for the next block.
    void Stop();
    // One capture pass. Only the capture thread calls it.
    void Process();

    // The number N of the capture thread's name "orva-cap<N>": the device's place among the
    // opened devices. Before Start.
    void SetIndex(int index) { index_ = index; }
    // Whom to ask whether a meter is watched (their count is shared, so the object given may
    // go first). Before Start. Without them the sound layer keeps its own fragment length.
    void FollowWatchers(const MeterWatchers& watchers) { watchers_ = watchers; }
    // The fragment length the sound layer grants now (ms), 0 before it has answered.
    int FragmentMs() const;
    // The capture thread ended on a failure of the sound layer (the server went away): the
    // channels were told and switched off. Reopen brings the device back.
    bool Lost() const { return lost_.load(); }

    // For a change of sample rate: Release drops the sound objects (stopping first), Reopen
    // makes them anew at the new rate, tells the channels, starts and resumes them. The
    // channel list and the source controls stay. Reopen on a device not released releases it
    // first.
    void Release();
    void Reopen(int sampleRate, int bitsPerSample);
    // Opens the source controls again, for a device that came back: the old ones belonged to a
    // sound server connection that has gone.
    void ReopenSourceControls();
    const std::string& DeviceId() const { return deviceId_; }

    // Channels attach and detach themselves here; the main window empties it at shutdown.
    CaptureChannelList& Channels() { return channels_; }
    // The recording line and level; without source controls it does nothing.
    mixer::RecordingLevel& Level() { return level_; }

    bool Stopped() const { return stopped_.load(); }
    bool AGC() const { return agc_.load(); }
    void SetAGC(bool on) { agc_.store(on); }
    const platform::PcmFormat& Format() const { return format_; }
    int BlockSize() const { return blockSize_; }
    int BufferSize() const { return bufferSize_; }

    // The last pass: stereo bytes copied and the peaks (0..32768).
    int DataLength() const { return dataLength_.load(); }
    int LeftPeak() const { return leftPeak_.load(); }
    int RightPeak() const { return rightPeak_.load(); }
    int MonoPeak() const { return monoPeak_.load(); }
    // Bytes read since the device was opened (or reopened), and the number of passes run
    // (including those that found nothing new), for diagnostics and tests.
    std::uint64_t ReadBytes() const { return readBytes_.load(); }
    std::uint64_t Passes() const { return passes_.load(); }

    // Owner thread, while running: the clock's tick (platform::Clock::TickMs) when the device
    // last delivered audio, or when it started. A stalled sound server keeps the stream open
    // and sends nothing, which no call fails on: only this tells it. The capture thread notes
    // when the audio of each pass was captured; audio in the ring that a busy capture thread
    // has not taken yet counts from when the owner sees the ring move (now, the owner's tick).
    std::int64_t LastAudioMs(std::int64_t now);
    // Any thread: when the audio the capture has taken so far ends (capture tick).
    std::int64_t CapturedUntilMs() const { return lastAudioMs_.load(); }
    // Any thread: when the audio now coming began to be captured, after a break of over
    // kBreakMs: the end of a gap measured by the audio, not by when a long fragment brought it.
    std::int64_t StretchSinceMs() const { return stretchSinceMs_.load(); }
    static constexpr std::int64_t kBreakMs = 1000;
    // Owner thread: whether a channel records this device's audio. Only then do breaks in it
    // (held up, lost) go to the log; off until told.
    void SetRecorded(bool recorded);

private:
    // Logs and raises a failing result of the sound layer as this device's.
    void check(std::error_code result) const;
    void setFormat(int sampleRate, int channels, int bitsPerSample);
    void openSound();
    void openStream();
    void readBlock(const CaptureTime& now, std::uint32_t arrived, int b);
    void noteStretch(int blocks);
    // A block whose last frame was captured this much later than its first frame and its length
    // say spans a gap; less is the wobble of millisecond ticks.
    static constexpr std::int64_t kBlockGapMs = 20;
    void followWatchers();
    void split(int offsetBytes, int bytes);
    void deliver(const CaptureTime& time, int offsetBytes, int bytes);
    void deliverBlocks(int bytes);
    void run(const std::atomic<bool>& stopping);
    void reportLost(const char* what);

    std::atomic<int> dataLength_{0};
    std::atomic<int> leftPeak_{0};
    std::atomic<int> rightPeak_{0};
    std::atomic<int> monoPeak_{0};
    std::atomic<bool> stopped_{true};
    platform::SoundServices& sound_;
    const platform::Clock& clock_;
    const std::string deviceId_;
    const std::string deviceName_; // in failure texts
    std::vector<std::int16_t> left_;
    std::vector<std::int16_t> right_;
    std::vector<std::int16_t> mono_;
    std::vector<std::int16_t> data_;
    bool hasControls_ = false; // source controls were asked for (they may still be missing)
    CaptureChannelList channels_;
    std::atomic<bool> agc_{false};
    mixer::RecordingLevel level_;
    platform::WorkerThread thread_;
    int index_ = 0;
    std::atomic<bool> lost_{false};
    std::unique_ptr<platform::CaptureDevice> capture_;
    std::unique_ptr<platform::CaptureStream> stream_;
    int blockSize_ = 0;
    int bufferSize_ = 0;
    platform::PcmFormat format_;
    std::unique_ptr<platform::AutoResetEvent> event_;
    std::atomic<std::uint64_t> readBytes_{0};
    std::atomic<std::uint64_t> passes_{0};
    // The capture tick of the last audio a pass took, set by the capture thread.
    std::atomic<std::int64_t> lastAudioMs_{0};
    std::atomic<std::int64_t> stretchSinceMs_{0};
    static constexpr int kBlocksPerBuffer = 16;
    std::array<CaptureTime, kBlocksPerBuffer> blockTimes_{}; // capture thread: this pass's blocks
    // Owner thread: what the stream had captured when last looked at, and the tick it was seen
    // moving.
    std::uint64_t seenCaptured_ = 0;
    std::int64_t seenMovingMs_ = 0;
    bool recorded_ = false; // owner thread
    std::optional<MeterWatchers> watchers_;
    int askedFragmentMs_ = 0; // the owner before the capture thread runs, then the capture thread
};

} // namespace orva::engine
