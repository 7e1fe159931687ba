/*
 * Ties each device's lifetime to the mixer's reports: it attaches on construction and detaches on
 * destruction.
 */
#include "platform/sound/VirtualMixerDevice.h"

namespace orva::platform {

VirtualMixerDevice::VirtualMixerDevice(std::shared_ptr<VirtualMixer> mixer) : mixer_(std::move(mixer))
{
    mixer_->Attach(this);
}

VirtualMixerDevice::~VirtualMixerDevice()
{
    mixer_->Detach(this);
}

} // namespace orva::platform
