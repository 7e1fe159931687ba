#pragma once
#include "common/ChannelTypes.h"
#include "config/Config.h"
#include "engine/CaptureSink.h"
#include "engine/ChannelFileWriter.h"
#include "engine/ChannelRing.h"
#include "platform/sound/SoundServices.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace orva::engine {

class CaptureChannelList;
class FinishedFileSink;
class RecordingWriter;
class DeviceCapture;

// One recording channel: the left side, the right side, both sides as mono or the stereo pair
// of one capture device, recorded into its own files. Switched on, it records all the time
// (manual mode) or only while the sound is louder than the detect level (voice activation,
// "VOX"), closing the file once the sound has stayed below the level for the detect time.
// Every state change goes to the channel's panel as a status and to the event log.
//
// The channel has two halves. Its capture side (Process) runs on the device's capture thread:
// it measures, makes the voice-activation decisions and hands the samples with their capture
// time and the decisions to the channel's ring, never touching the disk and never waiting.
// Its writer side (ChannelFileWriter) empties the ring on the writer thread and does all the
// file work. The main thread's commands go through the ring as well, in order with the audio,
// under the device's channel-list lock (so they never fall in the middle of a pass); Start and
// Stop then drain the ring themselves, so a stopped recording is closed, its sidecar final and
// the file queued when Stop returns.
class Channel final : public CaptureSink, public ChannelFileWriter::Owner {
public:
    // A channel of device in the given channel side; files are written by writer, finished
    // files go to queue (may be null); clock (outliving the channel) gives the times of its
    // commands. The channel is not yet in the device's list: Attach puts it there.
    Channel(const std::string& name, DeviceCapture& device, common::ChannelSide side, RecordingWriter& writer,
            FinishedFileSink* queue, const platform::Clock& clock);
    // The same for a device known only by its channel list and format.
    Channel(const std::string& name, CaptureChannelList& deviceChannels, const platform::PcmFormat& deviceFormat,
            common::ChannelSide side, RecordingWriter& writer, FinishedFileSink* queue, const platform::Clock& clock);
    // Writes what is waiting, closes and hands on an open file. The channel must no longer be
    // in a device's list (Detach, or the device's list emptied) when it is destroyed.
    ~Channel() override;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void Attach(DeviceCapture& device);
    void Attach(CaptureChannelList& deviceChannels);
    void Detach();

    // Switching on and off, in the main thread. A file that cannot be opened is reported once
    // and tried again every second while the channel stays switched on.
    void Start();
    void Stop();

    // Switched on while its device is gone: nothing records now, and the channel starts again
    // once the device is back. Set when the device goes under a switched-on channel, or by
    // the owner for a start its device cannot take yet; Start and Stop end it.
    bool AwaitingDevice() const { return awaitingDevice_.load(); }
    void AwaitDevice();

    // Owner thread: its device has delivered no audio for a while (or again). While the channel
    // records or listens, its panel shows ChannelStatus::NoAudio instead.
    void SetNoAudio(bool on);
    bool NoAudio() const { return noAudio_.load(); }

    void SetVOXLevel(int level);
    void SetVOXTime(int seconds);
    void SetCh(common::ChannelSide side);
    // A new device format: the open file is closed and handed on, and a writer for the new
    // sample rate waits, idle, for the next start or sound.
    void SetFormat(const platform::PcmFormat& deviceFormat);

    // Settings the main window and the channel dialog set from the channel entry.
    void SetIndex(int index) { index_.store(index); }
    void SetName(const std::string& name);
    void SetFolder(const std::string& folder);
    void SetMode(common::RecordMode mode);
    void SetMinimumLength(int seconds);
    // Milliseconds (0 to 5000) of the sound before the first loud block that a voice-activated
    // file begins with. The ring is sized to hold them; an open file stays open.
    void SetPreRoll(int ms);

    // CaptureSink
    int ChannelMode() const override { return common::ToInt(Side()); }
    // A block captured just now (callers that do not know its capture time).
    void Process(const short* signal, int stereoBytes, int peak) override;
    void ProcessAt(const short* signal, int stereoBytes, int peak, const CaptureTime& time) override;
    void DeviceFormatChanged(const platform::PcmFormat& deviceFormat) override { SetFormat(deviceFormat); }
    void ResumeAfterReopen() override;
    void DeviceLost() override;

    // ChannelFileWriter::Owner
    common::RecordMode RecordMode() const override { return mode_.load(std::memory_order_relaxed); }
    int DetectTime() const override { return voxTime_.load(std::memory_order_relaxed); }
    int MinimumLength() const override { return minimumLength_.load(std::memory_order_relaxed); }
    int ChannelIndex() const override { return Index(); }
    int PreRollMs() const override { return preRollMs_.load(std::memory_order_relaxed); }
    std::string Name() const override;
    std::string Folder() const override;
    void SetStatus(common::ChannelStatus status) override;

    // Read by the panel's redraw without a lock.
    common::ChannelSide Side() const { return side_.load(std::memory_order_relaxed); }
    int LastPeak() const { return lastPeak_.load(std::memory_order_relaxed); }
    int Threshold() const { return threshold_.load(std::memory_order_relaxed); }
    int VOXLevel() const { return voxLevel_.load(std::memory_order_relaxed); }
    bool SwitchedOn() const { return switchedOn_.load(std::memory_order_relaxed); }
    int Index() const { return index_.load(); }
    common::ChannelStatus Status() const { return status_.load(std::memory_order_relaxed); }
    // The status as its panel shows it: Status(), or NoAudio while its device is silent.
    common::ChannelStatus ShownStatus() const;
    // A file is open on the writer side.
    bool Recording() const { return fileSide_.Recording(); }
    // The file being written now; empty when none.
    std::string OpenFile() const { return fileSide_.OpenFile(); }

    // Main thread only.
    const config::WaveFormatEx& Format() const { return format_; }
    // Only while nothing drains (after a command, or in tests that drain by hand).
    const PcmRecordingWriter* Writer() const { return fileSide_.Writer(); }

    // The threshold of a detect level: the peak a block must exceed to count as sound.
    static int ThresholdOf(int level);

private:
    void makeWriter(int sampleRate);
    // The ring's sizes for the current format and pre-roll: audio that may wait for the
    // writer, entries, and the history kept for the pre-roll.
    std::size_t ringSamples() const;
    std::size_t ringEntries() const;
    std::size_t historySamples() const;
    void command(RingEntry::Kind kind);
    std::uint8_t voiceDecision(int peak, const CaptureTime& time);
    void hand(const short* signal, int samples, int peak, std::uint8_t flags, const CaptureTime& time);

    const platform::Clock& clock_;
    config::WaveFormatEx format_;
    std::atomic<common::ChannelSide> side_;
    CaptureChannelList* device_;
    RecordingWriter& recordingWriter_;
    std::atomic<int> voxLevel_{10};
    std::atomic<int> threshold_{0};
    std::atomic<bool> switchedOn_{false};
    std::atomic<bool> awaitingDevice_{false};
    mutable std::mutex namesMutex_; // name and folder: changed by the main thread, read by the writer
    std::string name_;
    std::string folder_;
    std::atomic<int> index_{0};
    std::atomic<int> voxTime_{1};
    std::atomic<common::RecordMode> mode_{common::RecordMode::Manual};
    std::atomic<int> minimumLength_{0};
    std::atomic<int> preRollMs_{0};
    std::atomic<int> lastPeak_{0};
    std::atomic<common::ChannelStatus> status_{common::ChannelStatus::Idle};
    std::atomic<bool> noAudio_{false};
    // The writer's status changes and the owner's NoAudio reach the panel in the order they
    // were made, so the last one shown is the true one.
    std::mutex statusMutex_;

    // Capture side (the capture thread, or the main thread under the channel-list lock).
    bool voxOpen_ = false; // the capture side has decided a voice recording runs
    std::int64_t lastLoudTick_ = 0;
    std::int64_t pendingGap_ = 0;   // samples that did not fit into the ring
    std::uint8_t pendingFlags_ = 0; // decisions of blocks that did not fit

    ChannelRing ring_;
    ChannelFileWriter fileSide_; // after the ring it empties
};

} // namespace orva::engine
