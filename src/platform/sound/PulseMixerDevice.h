#pragma once
#include "platform/sound/PulseContext.h"
#include "platform/sound/PulseMixerTree.h"
#include "platform/sound/PulseSourceState.h"
#include "platform/WorkerThread.h"
#include "platform/sound/SoundServices.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace orva::platform {

// The mixer of one PulseAudio source (see PulseMixerTree for its shape).
//
// Automatic gain control reads and writes the volume from the capture thread after every pass,
// which must neither wait for the sound server nor allocate. So the mixer keeps the source's
// state: reads answer from it, writes change it at once and are handed to a writer thread of
// the mixer's own, which makes them on the server (a refused write is logged and the state
// read back). Changes made by anyone (a desktop mixer too) reach the state through the
// server's change notifications and are reported through onLineChange / onControlChange, on
// the notification thread, once the tree has been read; set those before calling ReadTree.
class PulseMixerDevice final : public MixerDevice {
public:
    // source: the source's name, empty to follow whatever the server's default source is.
    PulseMixerDevice(std::shared_ptr<PulseContext> context, std::string source, std::string productName);
    ~PulseMixerDevice() override;

    std::string ProductName() const override { return productName_; }
    std::vector<MixerDestinationInfo> ReadTree() override;
    bool GetControlValues(std::uint32_t controlId, std::vector<std::int32_t>& values) override;
    bool SetControlValues(std::uint32_t controlId, const std::vector<std::int32_t>& values) override;
    bool GetSelectorItems(std::uint32_t controlId, std::vector<MixerSelectorItem>& items) override;

private:
    struct Pending {
        bool any = false;
        PulseMixerTree::Change change;
    };

    bool queryState(PulseSourceState& state);
    // Reads the state from the server if it was never read; with mutex_ held by the caller.
    bool ensureKnown(std::unique_lock<std::mutex>& lock);
    void merge(const PulseMixerTree::Change& change);
    void startWriter();
    void writerLoop();
    void write(const std::string& source, const std::vector<PulseSourceState::Port>& ports,
               const PulseMixerTree::Change& change);
    void follow();
    void onSourceChanged(std::uint32_t index);
    void report(const PulseMixerTree& tree, const std::optional<PulseSourceState>& before,
                const std::optional<PulseSourceState>& after);

    // The mixer value last written to each channel and the server volume it became. The
    // server's volume steps are coarser than the mixer's near full level, so a value written
    // reads back as written for as long as the server keeps that volume.
    struct Written {
        bool known = false;
        pa_volume_t volume = 0;
        std::int32_t value = 0;
    };
    void rememberWritten(const std::vector<std::int32_t>& values, const PulseMixerTree::Change& change);
    void showWritten(std::vector<std::int32_t>& values) const;

    std::shared_ptr<PulseContext> context_;
    const std::string source_;
    const std::string productName_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<PulseMixerTree> tree_;
    std::optional<PulseSourceState> state_; // empty while the source is unknown or gone
    Pending pending_;
    std::array<Written, PA_CHANNELS_MAX> written_{};
    bool writing_ = false; // the writer is making a change on the server
    bool ending_ = false;
    int listener_ = 0;
    WorkerThread writer_; // "orva-mixer"
};

} // namespace orva::platform
