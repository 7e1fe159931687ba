#pragma once
#include "platform/sound/SourceControls.h"
#include "platform/sound/VirtualSourceSettings.h"

#include <memory>

namespace orva::platform {

// The open controls of a virtual input. Several may be open on the same settings; each gets
// their change reports while it is open.
class VirtualSourceControls final : public SourceControls {
public:
    explicit VirtualSourceControls(std::shared_ptr<VirtualSourceSettings> settings);
    ~VirtualSourceControls() override;
    VirtualSourceControls(const VirtualSourceControls&) = delete;
    VirtualSourceControls& operator=(const VirtualSourceControls&) = delete;

    std::string Description() const override { return settings_->Description(); }
    std::error_code Ports(std::vector<SourcePort>& ports) override { return settings_->ReadPorts(ports); }
    std::error_code ActivePort(std::string& name) override { return settings_->ReadActivePort(name); }
    std::error_code SetActivePort(const std::string& name) override { return settings_->WriteActivePort(name); }
    std::error_code Volume(SideVolumes& volumes) override { return settings_->ReadVolume(volumes); }
    std::error_code SetVolume(SideVolumes volumes) override { return settings_->WriteVolume(volumes); }
    std::error_code Muted(bool& muted) override { return settings_->ReadMuted(muted); }
    std::error_code SetMuted(bool muted) override { return settings_->WriteMuted(muted); }

    // The settings report a change.
    void Deliver(SourceChange change) { Report(change); }

private:
    std::shared_ptr<VirtualSourceSettings> settings_;
};

} // namespace orva::platform
