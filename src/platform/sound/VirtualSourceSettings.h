#pragma once
#include "platform/sound/SourceControls.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace orva::platform {

class VirtualSourceControls;

// The calls of the virtual source controls that a test can make fail.
enum class VirtualControlsOp { Ports, ActivePort, SetActivePort, Volume, SetVolume, Muted, SetMuted, Count };

// What the virtual sound server holds for one input's controls: its ports and the active one,
// its per-side volume (one value for a mono source) and its mute. Tests set and read it, make
// calls fail and count the writes that came through the controls.
//
// Like a real server it reports every change, the controls' own writes included; the reports
// wait until DeliverNotifications, which runs the open controls' handlers on the calling
// thread, so tests decide when the "server" speaks. Pending reports are flags, so writes
// through the controls never allocate.
class VirtualSourceSettings {
public:
    // channels: 1 for a mono source, 2 for stereo. The first port, if any, is the active one.
    explicit VirtualSourceSettings(std::string description = "Virtual Source", int channels = 2,
                                   std::vector<SourcePort> ports = {});
    VirtualSourceSettings(const VirtualSourceSettings&) = delete;
    VirtualSourceSettings& operator=(const VirtualSourceSettings&) = delete;

    const std::string& Description() const { return description_; }

    // Test side; each change is reported like a write. SetPorts keeps the active port when it
    // is still listed and makes the first one active otherwise.
    void SetPorts(std::vector<SourcePort> ports);
    std::string ActivePortName() const; // empty without ports
    void SetActivePortName(const std::string& name);
    void SetVolume(SideVolumes volumes);
    SideVolumes Volume() const;
    void SetMuted(bool muted);
    bool Muted() const;
    // Makes a call answer error from now on (an empty code clears it).
    void SetFailure(VirtualControlsOp op, std::error_code error);
    // Accepted writes through the controls (the test's own changes do not count).
    int Writes(VirtualControlsOp op) const;
    int TotalWrites() const;
    void DeliverNotifications();

    // Controls side.
    std::error_code ReadPorts(std::vector<SourcePort>& ports) const;
    std::error_code ReadActivePort(std::string& name) const;
    std::error_code WriteActivePort(const std::string& name);
    std::error_code ReadVolume(SideVolumes& volumes) const;
    std::error_code WriteVolume(SideVolumes volumes);
    std::error_code ReadMuted(bool& muted) const;
    std::error_code WriteMuted(bool muted);
    void Attach(VirtualSourceControls* controls);
    void Detach(VirtualSourceControls* controls);

private:
    std::error_code failure(VirtualControlsOp op) const;
    SideVolumes volumeLocked() const;
    void changed(SourceChange change) { pending_[static_cast<std::size_t>(change)] = true; }
    void counted(VirtualControlsOp op) { ++writes_[static_cast<std::size_t>(op)]; }

    const std::string description_;
    const int channels_;

    mutable std::mutex mutex_;
    std::vector<SourcePort> ports_;
    int activePort_ = -1;
    std::array<std::int32_t, 2> volumes_{};
    bool muted_ = false;
    std::array<std::error_code, static_cast<std::size_t>(VirtualControlsOp::Count)> failures_{};
    std::array<int, static_cast<std::size_t>(VirtualControlsOp::Count)> writes_{};
    std::array<bool, 4> pending_{}; // by SourceChange

    // Held while handlers run, so the controls never go away in the middle of one.
    std::mutex controlsMutex_;
    std::vector<VirtualSourceControls*> controls_;
};

} // namespace orva::platform
