#include "mixer/RecordingLevel.h"

namespace orva::mixer {

using platform::SideVolumes;
using platform::SoundError;

namespace {

// Gain control keeps the peaks of each side between these two levels, in steps of the level.
constexpr int kGainHighPeak = 25000;
constexpr int kGainLowPeak = 20000;
constexpr int kGainStep = 300;
constexpr int kGainMinLevel = 300;
constexpr int kGainMaxLevel = 65000;

int adjustSide(int peak, int level)
{
    if (peak > kGainHighPeak && level > kGainMinLevel)
        return level - kGainStep;
    if (peak < kGainLowPeak && level < kGainMaxLevel)
        return level + kGainStep;
    return level;
}

} // namespace

RecordingLevel::RecordingLevel(platform::SoundServices& sound, const std::optional<std::string>& deviceId)
    : sound_(sound)
{
    Open(deviceId);
}

std::error_code RecordingLevel::Open(const std::optional<std::string>& deviceId)
{
    std::unique_ptr<platform::SourceControls> controls;
    std::vector<platform::SourcePort> ports;
    std::error_code result = deviceId ? sound_.OpenSourceControls(*deviceId, controls) : SoundError::NotOpen;
    if (!result)
        result = controls->Ports(ports);
    if (result)
        controls.reset();
    {
        std::lock_guard lock(mutex_);
        controls_.swap(controls);
        ports_.swap(ports);
    }
    return result; // the old controls go here, outside the lock
}

bool RecordingLevel::Available() const
{
    std::lock_guard lock(mutex_);
    return controls_ != nullptr;
}

std::error_code RecordingLevel::refreshPortsLocked()
{
    std::vector<platform::SourcePort> ports;
    if (std::error_code r = controls_->Ports(ports))
        return r;
    ports_ = std::move(ports);
    return {};
}

std::vector<std::string> RecordingLevel::Lines()
{
    std::vector<std::string> names;
    std::lock_guard lock(mutex_);
    if (!controls_)
        return names;
    refreshPortsLocked(); // when the server does not answer, the lines it last listed
    for (const platform::SourcePort& port : ports_)
        names.push_back(port.description);
    if (names.empty())
        names.push_back(controls_->Description());
    return names;
}

bool RecordingLevel::lineExistsLocked(int line) const
{
    const int count = ports_.empty() ? 1 : static_cast<int>(ports_.size());
    return line >= 0 && line < count;
}

std::error_code RecordingLevel::SelectLine(int line)
{
    std::lock_guard lock(mutex_);
    if (!controls_)
        return SoundError::NotOpen;
    line_.store(line);
    if (std::error_code r = refreshPortsLocked())
        return r;
    if (!lineExistsLocked(line))
        return SoundError::InvalidArgument;
    return selectLocked();
}

std::error_code RecordingLevel::selectLocked()
{
    const int line = line_.load();
    if (!lineExistsLocked(line))
        return {};
    if (ports_.empty())
        return controls_->SetMuted(false);
    return controls_->SetActivePort(ports_[static_cast<std::size_t>(line)].name);
}

std::error_code RecordingLevel::SetLevel(int channelMode, int level)
{
    std::lock_guard lock(mutex_);
    if (!controls_)
        return SoundError::NotOpen;
    SideVolumes volumes;
    if (std::error_code r = controls_->Volume(volumes))
        return r; // without the other side's level, writing one side would change both
    switch (channelMode) {
    case 0: volumes.left = level; break;
    case 1: volumes.right = level; break;
    case 2: volumes = {level, level}; break;
    default: return {}; // a stereo channel has no single level to set
    }
    if (std::error_code r = controls_->SetVolume(volumes))
        return r;
    return selectLocked();
}

int RecordingLevel::Level(int channelMode)
{
    int left = 0;
    int right = 0;
    if (Levels(left, right))
        return 0;
    switch (channelMode) {
    case 0: return left;
    case 1: return right;
    case 2: return left / 2 + right / 2;
    default: return 0;
    }
}

std::error_code RecordingLevel::Levels(int& left, int& right)
{
    std::lock_guard lock(mutex_);
    if (!controls_)
        return SoundError::NotOpen;
    SideVolumes volumes;
    if (std::error_code r = controls_->Volume(volumes))
        return r;
    left = volumes.left;
    right = volumes.right;
    return {};
}

std::error_code RecordingLevel::Unmute()
{
    std::lock_guard lock(mutex_);
    if (!controls_)
        return SoundError::NotOpen;
    return controls_->SetMuted(false);
}

void RecordingLevel::AdjustGain(int leftPeak, int rightPeak)
{
    // On a capture thread: while a window lists or chooses the lines (which may ask the server),
    // this pass's step is skipped rather than waited for.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock)
        return;
    SideVolumes volumes;
    // Without controls, or a level that cannot be read, there is nothing to adjust.
    if (!controls_ || controls_->Volume(volumes))
        return;
    const SideVolumes next{adjustSide(leftPeak, volumes.left), adjustSide(rightPeak, volumes.right)};
    if (next != volumes && !controls_->SetVolume(next))
        selectLocked();
}

} // namespace orva::mixer
