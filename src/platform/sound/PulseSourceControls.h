#pragma once
#include "platform/WorkerThread.h"
#include "platform/sound/PulseContext.h"
#include "platform/sound/PulseSourceChange.h"
#include "platform/sound/PulseSourceState.h"
#include "platform/sound/SourceControls.h"

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orva::platform {

// The controls of one PulseAudio source.
//
// Gain control reads and writes the volume from the capture thread after every pass, which must
// neither wait for the sound server nor allocate. So the controls keep the source's state: reads
// answer from it, writes change it at once and are handed to a writer thread of their own
// ("orva-mixer"), which makes them on the server (a refused write is logged and the state read
// back). Changes made by anyone reach the state through the server's change notifications and
// are reported through the change handler, on the notification thread.
class PulseSourceControls final : public SourceControls {
public:
    // source: the source's name, empty to follow whatever the server's default source is.
    PulseSourceControls(std::shared_ptr<PulseContext> context, std::string source, std::string description);
    ~PulseSourceControls() override;
    PulseSourceControls(const PulseSourceControls&) = delete;
    PulseSourceControls& operator=(const PulseSourceControls&) = delete;

    std::string Description() const override { return description_; }
    std::error_code Ports(std::vector<SourcePort>& ports) override;
    std::error_code ActivePort(std::string& name) override;
    std::error_code SetActivePort(const std::string& name) override;
    std::error_code Volume(SideVolumes& volumes) override;
    std::error_code SetVolume(SideVolumes volumes) override;
    std::error_code Muted(bool& muted) override;
    std::error_code SetMuted(bool muted) override;

private:
    std::error_code queryState(PulseSourceState& state);
    // Reads the state from the server if it is not known; with mutex_ held by the caller.
    std::error_code ensureKnown(std::unique_lock<std::mutex>& lock);
    std::error_code knownNow() const;
    // Applies the change to the known state and hands it to the writer; with mutex_ held.
    void enqueue(const PulseSourceChange& change, std::unique_lock<std::mutex>& lock);
    void writerLoop();
    void write(const std::string& source, const std::vector<PulseSourceState::Port>& ports,
               const PulseSourceChange& change);
    void reportSourceChange(std::uint32_t index);
    void report(const std::optional<PulseSourceState>& before, const std::optional<PulseSourceState>& after);

    // The level last written to each channel and the server volume it became. The server's
    // volume steps are coarser than the level's near full level, so a level written reads back
    // as written for as long as the server keeps that volume.
    struct Written {
        bool known = false;
        pa_volume_t volume = 0;
        std::int32_t value = 0;
    };
    void rememberWritten(SideVolumes sides, const PulseSourceChange& change);
    std::int32_t shownLevel(std::size_t channel) const;

    std::shared_ptr<PulseContext> context_;
    const std::string source_;
    const std::string description_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<PulseSourceState> state_; // empty while the source is unknown or gone
    PulseSourceChange pending_;
    std::array<Written, PA_CHANNELS_MAX> written_{};
    bool writing_ = false; // the writer is making a change on the server
    bool ending_ = false;
    int listener_ = 0;
    WorkerThread writer_; // "orva-mixer"
};

} // namespace orva::platform
