#pragma once
#include "common/ChannelTypes.h"
#include "config/Config.h"
#include "engine/CaptureSink.h"
#include "engine/WAVwriter.h"
#include "platform/sound/SoundServices.h"

#include <atomic>
#include <memory>
#include <string>

namespace orva::engine {

class CaptureChannelList;
class FinishedFileSink;
class TSCapture;

// One recording channel: the left side, the right side, both sides as mono or the stereo pair
// of one capture device, recorded into its own files through its WAVwriter. Switched on, it
// records all the time (manual mode) or only while the sound is louder than the detect level
// (voice activation, "VOX"), closing the file once the sound has stayed below the level for
// the detect time. Every state change goes to the channel's panel as a status and to the
// event log.
//
// Process runs on the device's capture thread while the thread holds the device's
// channel-list lock; everything the main thread changes (switching on and off, format, mode,
// name, folder) takes the same lock, so it never falls in the middle of a pass. Nothing here
// waits for the user interface: statuses and log lines are posted.
class TChannel final : public CaptureSink, public WAVwriter::Owner {
public:
    // Channel modes (the entry's Ch).
    static constexpr int kLeft = 0, kRight = 1, kMono = 2, kStereo = 3;
    // Recording modes (the entry's Mode).
    static constexpr int kVoice = 0, kManual = 1;

    // A channel of device in the given channel mode; finished files go to queue (may be null).
    // The channel is not yet in the device's list: Attach puts it there.
    TChannel(const std::string& name, TSCapture& device, int channelMode, FinishedFileSink* queue);
    // The same for a device known only by its channel list and format.
    TChannel(const std::string& name, CaptureChannelList& deviceChannels, const platform::PcmFormat& deviceFormat,
             int channelMode, FinishedFileSink* queue);
    // Closes and hands on an open file. The channel must no longer be in a device's list
    // (Detach, or the device's list emptied) when it is destroyed.
    ~TChannel() override;
    TChannel(const TChannel&) = delete;
    TChannel& operator=(const TChannel&) = delete;

    void Attach(TSCapture& device);
    void Attach(CaptureChannelList& deviceChannels);
    void Detach();

    // Switching on and off, in the main thread. A file that cannot be opened is thrown; the
    // channel then stays switched on without a file.
    void Start();
    void Stop();

    void SetVOXLevel(int level);
    void SetVOXTime(int seconds);
    void SetCh(int channelMode);
    // A new device format: the open file is closed and handed on, and a writer for the new
    // sample rate waits, idle, for the next start or sound.
    void SetFormat(const platform::PcmFormat& deviceFormat);

    // Settings the main window and the channel dialog set from the channel entry.
    void SetIndex(int index) { index_.store(index); }
    void SetName(const std::string& name);
    void SetFolder(const std::string& folder);
    void SetMode(int mode);
    void SetMinimumLength(int seconds);

    // CaptureSink
    int ChannelMode() const override { return channelMode_.load(std::memory_order_relaxed); }
    void Process(const short* signal, int stereoBytes, int peak) override;
    void DeviceFormatChanged(const platform::PcmFormat& deviceFormat) override { SetFormat(deviceFormat); }
    void ResumeAfterReopen() override;

    // WAVwriter::Owner
    int RecordMode() const override { return mode_.load(std::memory_order_relaxed); }
    int DetectTime() const override { return voxTime_.load(std::memory_order_relaxed); }
    int MinimumLength() const override { return minimumLength_.load(std::memory_order_relaxed); }

    // Read by the panel's redraw without a lock.
    int LastPeak() const { return lastPeak_.load(std::memory_order_relaxed); }
    int Threshold() const { return threshold_.load(std::memory_order_relaxed); }
    int VOXLevel() const { return voxLevel_.load(std::memory_order_relaxed); }
    bool SwitchedOn() const { return switchedOn_.load(std::memory_order_relaxed); }
    int Index() const { return index_.load(); }
    common::ChannelStatus Status() const { return status_.load(std::memory_order_relaxed); }

    // Main thread only (or under the device's lock).
    const std::string& Name() const { return name_; }
    const std::string& Folder() const { return folder_; }
    const config::WaveFormatEx& Format() const { return format_; }
    const WAVwriter* Writer() const { return writer_.get(); }
    bool Recording() const { return writer_ && writer_->Recording(); }

    // The threshold of a detect level: the peak a block must exceed to count as sound.
    static int ThresholdOf(int level);

private:
    void makeWriter(int sampleRate);
    bool startWriter();
    void stopWriter();
    void processVoice(const short* signal, int bytes, int peak);
    void write(const short* signal, int bytes, int peak);
    bool mayRetry(double now) const;
    void setStatus(common::ChannelStatus status);
    void reportFailure(const std::exception& e);

    double lastLoud_ = 0;
    config::WaveFormatEx format_;
    std::atomic<int> channelMode_;
    CaptureChannelList* device_;
    std::atomic<int> voxLevel_{10};
    std::atomic<int> threshold_{0};
    std::atomic<bool> switchedOn_{false};
    std::string name_;
    std::string folder_;
    std::unique_ptr<WAVwriter> writer_;
    FinishedFileSink* queue_;
    std::atomic<int> index_{0};
    std::atomic<int> voxTime_{1};
    std::atomic<int> mode_{kManual};
    std::atomic<int> minimumLength_{0};
    std::atomic<int> lastPeak_{0};
    std::atomic<common::ChannelStatus> status_{common::ChannelStatus::Idle};
    // After a file failed to open on the capture thread: when, so that retries (which
    // allocate and touch the disk) come at most once a second, and whether the user has been
    // told, so that a lasting fault is reported once and not eight times a second.
    bool captureFailed_ = false;
    double lastFailure_ = 0;
};

} // namespace orva::engine
