#pragma once
// Mixer trees for the capture and mixer tests, shaped like a sound card's: a playback
// destination, then the recording destination (component type 7) with a single-choice source
// selector and three sources that cover the cases the capture side must handle.
#include "platform/sound/SoundServices.h"
#include "platform/sound/VirtualMixer.h"

#include <memory>

namespace orva::test {

namespace ids {
// Playback destination
inline constexpr std::uint32_t kMasterLine = 1, kMasterVolume = 1, kMasterMute = 2;
inline constexpr std::uint32_t kCdLine = 100, kCdVolume = 3;
// Recording destination
inline constexpr std::uint32_t kRecLine = 2, kRecSelector = 10, kRecVolume = 11, kRecMute = 12;
// Microphone: a mono line, volume only; chosen through the selector.
inline constexpr std::uint32_t kMicLine = 200, kMicVolume = 20;
// Line In: stereo volume and a mute of its own.
inline constexpr std::uint32_t kLineInLine = 201, kLineInVolume = 21, kLineInMute = 22;
// Stereo Mix: a stereo line whose volume control is uniform (one value for both sides).
inline constexpr std::uint32_t kMixLine = 202, kMixVolume = 23;
} // namespace ids

// Source indices within the recording destination.
inline constexpr int kMicSource = 0, kLineInSource = 1, kMixSource = 2;
inline constexpr int kRecordingDestination = 1;

inline platform::MixerControlInfo Control(std::uint32_t id, platform::MixerControlKind kind, bool uniform = false,
                                          int items = 0)
{
    platform::MixerControlInfo c;
    c.id = id;
    c.kind = kind;
    c.uniform = uniform;
    c.items = items;
    return c;
}

inline platform::MixerLineInfo Line(std::uint32_t id, std::uint32_t componentType, int channels, const char* name,
                                    std::vector<platform::MixerControlInfo> controls)
{
    platform::MixerLineInfo l;
    l.lineId = id;
    l.componentType = componentType;
    l.channels = channels;
    l.shortName = name;
    l.name = name;
    l.controls = std::move(controls);
    return l;
}

inline std::vector<platform::MixerDestinationInfo>
CardTree(platform::MixerControlKind selectorKind = platform::MixerControlKind::SingleSelect)
{
    using K = platform::MixerControlKind;
    using namespace ids;
    platform::MixerDestinationInfo master;
    master.line = Line(kMasterLine, 4, 2, "Master Volume",
                       {Control(kMasterVolume, K::Volume), Control(kMasterMute, K::Mute, true)});
    master.sources = {Line(kCdLine, 5, 2, "CD Audio", {Control(kCdVolume, K::Volume)})};

    platform::MixerDestinationInfo rec;
    rec.line = Line(kRecLine, 7, 2, "Recording Control",
                    {Control(kRecSelector, selectorKind, true, 3), Control(kRecVolume, K::Volume),
                     Control(kRecMute, K::Mute, true)});
    rec.sources = {
        Line(kMicLine, 3, 1, "Microphone", {Control(kMicVolume, K::Volume)}),
        Line(kLineInLine, 6, 2, "Line In", {Control(kLineInVolume, K::Volume), Control(kLineInMute, K::Mute, true)}),
        Line(kMixLine, 8, 2, "Stereo Mix", {Control(kMixVolume, K::Volume, true)})};
    return {master, rec};
}

// The card mixer with its selector items filled in and every volume at 30000.
inline std::shared_ptr<platform::VirtualMixer>
CardMixer(platform::MixerControlKind selectorKind = platform::MixerControlKind::SingleSelect)
{
    using namespace ids;
    auto mixer = std::make_shared<platform::VirtualMixer>(CardTree(selectorKind), "Test Card Mixer");
    mixer->SetSelectorItems(kRecSelector,
                            {{kMicLine, "Microphone"}, {kLineInLine, "Line In"}, {kMixLine, "Stereo Mix"}});
    mixer->SetValues(kMicVolume, {30000});
    mixer->SetValues(kLineInVolume, {30000, 30000});
    mixer->SetValues(kMixVolume, {30000});
    mixer->SetValues(kRecVolume, {40000, 40000});
    return mixer;
}

} // namespace orva::test
