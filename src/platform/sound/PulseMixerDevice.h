#pragma once
#include "platform/sound/PulseContext.h"
#include "platform/sound/PulseMixerTree.h"
#include "platform/sound/PulseSourceState.h"
#include "platform/sound/SoundServices.h"

#include <mutex>
#include <optional>
#include <string>

namespace orva::platform {

// The mixer of one PulseAudio source (see PulseMixerTree for its shape). Every read asks the
// server for the source's state as it is; every write sets it there. Changes made by anyone
// (this program, a desktop mixer) are reported through onLineChange / onControlChange once the
// tree has been read; set those before calling ReadTree.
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
    bool currentState(PulseSourceState& state);
    // The layout read last (or now, from this state, if none was read yet).
    PulseMixerTree layout(const PulseSourceState& state);
    bool apply(const PulseSourceState& state, const PulseMixerTree::Change& change);
    void follow();
    void onSourceChanged(std::uint32_t index);
    void report(const PulseMixerTree& tree, const std::optional<PulseSourceState>& before,
                const std::optional<PulseSourceState>& after);

    std::shared_ptr<PulseContext> context_;
    const std::string source_;
    const std::string productName_;

    std::mutex mutex_;
    std::optional<PulseMixerTree> tree_;
    std::optional<PulseSourceState> seen_; // for telling what a change notification changed
    int listener_ = 0;
};

} // namespace orva::platform
