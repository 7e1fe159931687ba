#pragma once
#include "platform/sound/SoundServices.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orva::platform {

class VirtualMixerDevice;

// The in-memory mixer of a virtual input: a fixed line tree whose controls hold values that
// tests set and read. Each control holds one value per channel (1 for a uniform control, the
// line's channel count otherwise); a selector holds that many per item, item after item, and
// lists which source line each item selects. A write must bring exactly the control's number
// of values, so a test sees at once when a caller sends a stereo pair to a mono control.
//
// Like a real mixer it reports every change, its users' writes included; the reports wait
// until DeliverNotifications, which runs the open devices' callbacks on the calling thread, so
// tests decide when the "sound system" speaks. Pending reports are flags per control and line,
// so writes never allocate.
class VirtualMixer {
public:
    explicit VirtualMixer(std::vector<MixerDestinationInfo> tree, std::string productName = "Virtual Mixer");
    VirtualMixer(const VirtualMixer&) = delete;
    VirtualMixer& operator=(const VirtualMixer&) = delete;

    const std::vector<MixerDestinationInfo>& Tree() const { return tree_; }
    const std::string& ProductName() const { return productName_; }

    // Test side. SetValues throws std::invalid_argument for an unknown control or a wrong
    // number of values; it reports a control change like any write.
    void SetValues(std::uint32_t controlId, const std::vector<std::int32_t>& values);
    std::vector<std::int32_t> Values(std::uint32_t controlId) const;
    void SetSelectorItems(std::uint32_t controlId, std::vector<MixerSelectorItem> items);
    // Reads of this control fail from now on (or work again).
    void SetReadFailure(std::uint32_t controlId, bool fail);
    // Accepted writes through a device (tests' own SetValues do not count).
    int Writes(std::uint32_t controlId) const;
    int TotalWrites() const;
    void ReportLineChange(std::uint32_t lineId);
    void DeliverNotifications();

    // Device side.
    bool GetControlValues(std::uint32_t controlId, std::vector<std::int32_t>& values) const;
    bool SetControlValues(std::uint32_t controlId, const std::vector<std::int32_t>& values);
    bool GetSelectorItems(std::uint32_t controlId, std::vector<MixerSelectorItem>& items) const;
    void Attach(VirtualMixerDevice* device);
    void Detach(VirtualMixerDevice* device);

private:
    struct Control {
        std::vector<std::int32_t> values;
        std::vector<MixerSelectorItem> items;
        bool hasItems = false;
        bool failReads = false;
        bool pending = false;
        int writes = 0;
    };
    void addLine(const MixerLineInfo& line);
    Control& control(std::uint32_t controlId);
    const Control& control(std::uint32_t controlId) const;

    const std::vector<MixerDestinationInfo> tree_;
    const std::string productName_;

    mutable std::mutex mutex_;
    std::map<std::uint32_t, Control> controls_;
    std::map<std::uint32_t, bool> pendingLines_;

    // Held while callbacks run, so a device never goes away in the middle of one.
    std::mutex devicesMutex_;
    std::vector<VirtualMixerDevice*> devices_;
};

} // namespace orva::platform
