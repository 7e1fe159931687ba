#pragma once
#include "platform/sound/SoundServices.h"
#include "platform/sound/VirtualMixer.h"

#include <memory>

namespace orva::platform {

// An open handle on a virtual mixer. Several may be open on the same mixer; each receives the
// mixer's change reports while it is open.
class VirtualMixerDevice final : public MixerDevice {
public:
    explicit VirtualMixerDevice(std::shared_ptr<VirtualMixer> mixer);
    ~VirtualMixerDevice() override;
    VirtualMixerDevice(const VirtualMixerDevice&) = delete;
    VirtualMixerDevice& operator=(const VirtualMixerDevice&) = delete;

    std::string ProductName() const override { return mixer_->ProductName(); }
    std::vector<MixerDestinationInfo> ReadTree() override { return mixer_->Tree(); }
    bool GetControlValues(std::uint32_t controlId, std::vector<std::int32_t>& values) override
    {
        return mixer_->GetControlValues(controlId, values);
    }
    bool SetControlValues(std::uint32_t controlId, const std::vector<std::int32_t>& values) override
    {
        return mixer_->SetControlValues(controlId, values);
    }
    bool GetSelectorItems(std::uint32_t controlId, std::vector<MixerSelectorItem>& items) override
    {
        return mixer_->GetSelectorItems(controlId, items);
    }

private:
    std::shared_ptr<VirtualMixer> mixer_;
};

} // namespace orva::platform
