/*
 * Implements a capture device's mixer on top of platform::MixerDevice. Opening reads the
 * destination tree once. Each volume call finds a line by destination and connection index, then
 * moves its values through the shared values_ buffer while holding mutex_. Reads and writes use
 * the line's first volume and mute controls that have no items. When a source line has no mute of
 * its own, they fall back to its entry in a selector on the destination. Device notifications pass
 * through raise, which takes only eventsMutex_, so handlers can be replaced while a device is
 * open.
 */
#include "mixer/TAudioMixer.h"

#include <algorithm>

namespace orva::mixer {

using platform::MixerControlInfo;
using platform::MixerControlKind;
using platform::MixerLineInfo;
using platform::MixerSelectorItem;

namespace {

// A control's values travel through a buffer of this many entries: room for a stereo
// selector of 50 sources, far more than any input offers.
constexpr size_t kValueBufferSize = 101;

// Opening is tried three times with change notifications and a last time without them.
constexpr int kOpenAttempts = 4;

// Value count per item of a control: 1 for a uniform control, otherwise the line's channel count
// raised to at least 1, so a line that reports 0 channels still gets one value.
size_t channelsOf(const MixerControlInfo& control, const MixerLineInfo& line)
{
    return control.uniform ? 1 : static_cast<size_t>(std::max(1, line.channels));
}

// Index in a selector's values of the item that selects sourceLineId, or -1.
long selectorValueIndex(const std::vector<MixerSelectorItem>& items, std::uint32_t sourceLineId, size_t channels)
{
    // The first item naming the line wins; with items laid out one after another, its value is at
    // i * channels + channels - 1, so for 2 channels the item at 3 answers on index 7.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].lineId == sourceLineId)
            return static_cast<long>(i * channels + channels - 1);
    return -1;
}

} // namespace

// An empty string is still a present id, so this goes through openLocked with an empty device id
// rather than opening nothing.
TAudioMixer::TAudioMixer(platform::SoundServices& sound) : TAudioMixer(sound, std::string())
{
}

TAudioMixer::TAudioMixer(platform::SoundServices& sound, const std::optional<std::string>& deviceId) : sound_(sound)
{
    // Reserving here lets later clear, resize and assign calls of up to 101 values reuse this
    // storage.
    values_.reserve(kValueBufferSize);
    SetMixerDevice(deviceId);
}

TAudioMixer::~TAudioMixer()
{
    std::lock_guard lock(mutex_);
    closeLocked();
}

int TAudioMixer::MixerId() const
{
    std::lock_guard lock(mutex_);
    return mixerId_;
}

std::string TAudioMixer::DeviceId() const
{
    std::lock_guard lock(mutex_);
    return deviceId_;
}

std::string TAudioMixer::ProductName() const
{
    std::lock_guard lock(mutex_);
    return productName_;
}

int TAudioMixer::NumberOfLine() const
{
    std::lock_guard lock(mutex_);
    return destinations_.Count();
}

void TAudioMixer::SetMixerDevice(const std::optional<std::string>& deviceId)
{
    std::lock_guard lock(mutex_);
    // Closing first means a failed open leaves no mixer, MixerId -1 and an empty tree, not the
    // previous device.
    closeLocked();
    if (deviceId)
        openLocked(*deviceId);
}

void TAudioMixer::closeLocked()
{
    // The device goes first, so no change notification arrives for a tree being destroyed.
    device_.reset();
    mixerId_ = -1;
    deviceId_.clear();
    productName_.clear();
    destinations_.Clear();
}

void TAudioMixer::openLocked(const std::string& deviceId)
{
    bool notify = false;
    // The loop stops at the first success. notify ends true when the device opened on attempt 0, 1
    // or 2 and false when only the fourth succeeded, so only the earlier successes get change
    // handlers.
    for (int attempt = 0; attempt < kOpenAttempts && !device_; ++attempt) {
        device_ = sound_.OpenMixer(deviceId);
        notify = attempt < kOpenAttempts - 1;
    }
    if (!device_)
        return;
    if (notify) {
        // raise takes only eventsMutex_, so a notification is not held up by a volume call that
        // holds mutex_.
        device_->onLineChange = [this](std::uint32_t id) { raise(&TAudioMixer::onLineChange_, id); };
        device_->onControlChange = [this](std::uint32_t id) { raise(&TAudioMixer::onControlChange_, id); };
    }
    // The tree is built only here; each destination reads its selectors' items from the device as
    // it is constructed.
    mixerId_ = 0;
    deviceId_ = deviceId;
    productName_ = device_->ProductName();
    for (const platform::MixerDestinationInfo& info : device_->ReadTree())
        destinations_.Add(std::make_unique<TMixerDestination>(info, *device_));
}

void TAudioMixer::SetOnLineChange(ChangeEvent handler)
{
    std::lock_guard lock(eventsMutex_);
    onLineChange_ = std::move(handler);
}

void TAudioMixer::SetOnControlChange(ChangeEvent handler)
{
    std::lock_guard lock(eventsMutex_);
    onControlChange_ = std::move(handler);
}

void TAudioMixer::raise(const ChangeEvent TAudioMixer::*which, std::uint32_t id)
{
    // The handler is copied under eventsMutex_ and called after the lock is released, so a handler
    // may call SetOnLineChange or SetOnControlChange without deadlocking, and a replacement made
    // meanwhile does not touch the copy being run.
    ChangeEvent handler;
    {
        std::lock_guard lock(eventsMutex_);
        handler = this->*which;
    }
    if (handler)
        handler(*this, id);
}

bool TAudioMixer::findLine(int destination, int connection, const MixerLineInfo*& line,
                           const TMixerControls*& controls) const
{
    const TMixerDestination* dest = destinations_.Item(destination);
    if (!dest)
        return false;
    // -1 asks for the destination line and its controls, where the selectors live; any other index
    // goes to the destination's source lines.
    if (connection == -1) {
        line = &dest->LineInfo();
        controls = &dest->Controls();
        return true;
    }
    const TMixerConnection* source = dest->Connections().Item(connection);
    if (!source)
        return false;
    line = &source->LineInfo();
    controls = &source->Controls();
    return true;
}

bool TAudioMixer::readValues(const MixerControlInfo& control, size_t count)
{
    // A read that returns fewer than count values counts as failed, so callers may index up to
    // count - 1.
    values_.clear();
    return device_->GetControlValues(control.id, values_) && values_.size() >= count;
}

bool TAudioMixer::writeValues(const MixerControlInfo& control)
{
    return device_->SetControlValues(control.id, values_);
}

bool TAudioMixer::GetVolume(int destination, int connection, int& left, int& right, int& mute, bool& stereo,
                            bool& volumeDisabled, bool& muteDisabled, bool& isSelect)
{
    // The outputs get their not-found values before anything else, so every early return leaves
    // them as the header describes.
    stereo = false;
    volumeDisabled = true;
    muteDisabled = true;
    left = right = mute = -1;
    isSelect = false;

    std::lock_guard lock(mutex_);
    const MixerLineInfo* line = nullptr;
    const TMixerControls* controls = nullptr;
    if (!device_ || !findLine(destination, connection, line, controls))
        return false;

    bool volumeSeen = false;
    bool muteSeen = false;
    // The loop ends once both a volume (left set) and a mute have been read. Controls with items
    // are skipped, and only the first readable control of each kind counts.
    for (int i = 0; i < controls->Count() && (left == -1 || mute == -1); ++i) {
        const MixerControlInfo& control = *controls->Item(i);
        const bool isVolume = control.kind == MixerControlKind::Volume;
        const bool isMute = control.kind == MixerControlKind::Mute;
        if ((!isVolume && !isMute) || control.items > 0)
            continue;
        if ((isVolume && volumeSeen) || (isMute && muteSeen))
            continue;
        const size_t channels = channelsOf(control, *line);
        if (!readValues(control, channels))
            continue;
        if (isVolume) {
            volumeSeen = true;
            volumeDisabled = control.disabled;
            left = values_[0];
            // A uniform control yields one value, so right mirrors left and stereo stays false.
            stereo = channels > 1;
            right = stereo ? values_[1] : left;
        } else {
            muteSeen = true;
            muteDisabled = control.disabled;
            mute = values_[0] != 0 ? 1 : 0;
        }
    }

    // A recording source without a mute switch of its own is "unmuted" by being the selected
    // entry of the destination's source selector.
    if (mute == -1 && connection != -1)
        isSelect = readSelection(*destinations_.Item(destination), line->lineId, mute, muteDisabled);
    return true;
}

bool TAudioMixer::readSelection(const TMixerDestination& destination, std::uint32_t sourceLineId, int& mute,
                                bool& muteDisabled)
{
    const TMixerControls& controls = destination.Controls();
    for (int i = 0; i < controls.Count(); ++i) {
        const MixerControlInfo& control = *controls.Item(i);
        const std::vector<MixerSelectorItem>* items = controls.SelectorItems(i);
        if (!IsListControl(control) || !items)
            continue;
        const size_t channels = channelsOf(control, destination.LineInfo());
        // The selector must return a value for every item and channel, for example 8 for 4 items
        // on 2 channels, before an index into them is used.
        if (!readValues(control, items->size() * channels))
            continue;
        const long index = selectorValueIndex(*items, sourceLineId, channels);
        if (index < 0)
            continue;
        // The raw value on the item's last channel becomes mute, so a selected source reads as its
        // nonzero value.
        mute = values_[static_cast<size_t>(index)];
        muteDisabled = control.disabled;
        return true;
    }
    return false;
}

bool TAudioMixer::SetVolume(int destination, int connection, int left, int right, int mute)
{
    std::lock_guard lock(mutex_);
    const MixerLineInfo* line = nullptr;
    const TMixerControls* controls = nullptr;
    if (!device_ || !findLine(destination, connection, line, controls))
        return false;

    // -1 marks a value the caller leaves alone; it counts as already done, so no control of that
    // kind is written.
    bool volumeDone = left == -1;
    bool muteDone = mute == -1;
    for (int i = 0; i < controls->Count() && !(volumeDone && muteDone); ++i) {
        const MixerControlInfo& control = *controls->Item(i);
        if (control.items > 0)
            continue;
        const size_t channels = channelsOf(control, *line);
        if (control.kind == MixerControlKind::Volume && !volumeDone) {
            // Channels beyond the second alternate left and right, as surround inputs pair them.
            const int rightValue = right == -1 ? left : right;
            // Even channels get left and odd ones right. For 4 channels with left 100 and right
            // 200, the values are 100, 200, 100, 200. The write's result is not checked, and the
            // control counts as done either way.
            values_.resize(channels);
            for (size_t ch = 0; ch < channels; ++ch)
                values_[ch] = (ch % 2 == 0) ? left : rightValue;
            writeValues(control);
            volumeDone = true;
        } else if (control.kind == MixerControlKind::Mute && !muteDone) {
            values_.assign(channels, mute);
            writeValues(control);
            muteDone = true;
        }
    }

    // With mute -1, muteDone is already true, so the selector is written only when a mute was
    // asked for and the line had no mute control.
    if (!muteDone && connection != -1)
        writeSelection(*destinations_.Item(destination), line->lineId, mute);
    return true;
}

void TAudioMixer::writeSelection(const TMixerDestination& destination, std::uint32_t sourceLineId, int mute)
{
    // Only the destination's first selector decides what is recorded.
    const TMixerControls& controls = destination.Controls();
    for (int i = 0; i < controls.Count(); ++i) {
        const MixerControlInfo& control = *controls.Item(i);
        if (!IsListControl(control))
            continue;
        const std::vector<MixerSelectorItem>* items = controls.SelectorItems(i);
        const size_t channels = channelsOf(control, destination.LineInfo());
        if (!items || !readValues(control, items->size() * channels))
            return;
        // On a single-choice selector all values are cleared first, so only this source ends up
        // set; a multiple-choice selector keeps its other entries as read.
        if (control.kind == MixerControlKind::SingleSelect)
            std::fill(values_.begin(), values_.end(), 0);
        const long index = selectorValueIndex(*items, sourceLineId, channels);
        // When the line is not among the first selector's items, nothing is written and later
        // selectors are not tried.
        if (index < 0)
            return;
        values_[static_cast<size_t>(index)] = mute;
        writeValues(control);
        return;
    }
}

} // namespace orva::mixer
