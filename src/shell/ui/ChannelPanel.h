#pragma once
#include "common/ChannelTypes.h"
#include "shell/ui/MeterImages.h"

#include <QGroupBox>
#include <QImage>

#include <cstdint>
#include <string>

class QLabel;
class QToolButton;

namespace orva::system {
class RecordingSystem;
}

namespace orva::shell::ui {

// The panel of one channel in the main window's grid: the channel's name as the frame title,
// a level meter with the detect threshold, the status line, the Start/Stop switch and the
// "Options" link. The switch asks the recording system to switch the channel on or off,
// whatever moved it (a click, the keyboard, an accessibility tool's Toggle), and otherwise
// always shows the channel's real state: it follows the channel at every redraw, so a
// start that failed, Start All, autostart or the scheduler can never leave it lying.
class ChannelPanel final : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kWidth = 230;
    static constexpr int kHeight = 58;

    ChannelPanel(QWidget* owner, system::RecordingSystem& recorder, int index, const QString& caption,
                 const MeterImages& images);

    int Index() const { return index_; }

    // The switch: down while the channel is switched on.
    bool ButtonDown() const;
    // Runs the switch's handler for its current state, then shows the channel's real state. A
    // stop asks for the password first when stopping is guarded (the prompt opens once
    // whoever moved the switch has control back); a wrong answer leaves the channel running
    // and the switch down.
    void switchRecording();
    // Stops the channel after asking for the password when stopping is guarded (Stop All:
    // one prompt per running channel, one after the other).
    void AskAndStop();

    // Repaints the level meter from the channel's last peak and puts the switch where the
    // channel is (every 100 ms).
    void Redraw();
    // Shows a status the channel posted.
    void SetStatus(common::ChannelStatus status);
    // Shows the channel's status as it is now, where it differs from the one shown: when the
    // panel is made (the channel may be recording already) and when the devices change. An
    // idle channel whose device is gone shows that it waits for the device.
    void FollowChannel();
    // A panel made for a channel list that changed goes on counting the time of its file from
    // where the panel shown before had it.
    void ContinueFileTimeOf(const ChannelPanel& earlier);

    QLabel* StatusLabel() const { return status_; }
    QLabel* FileTimeLabel() const { return fileTime_; }
    const QImage& MeterImage() const { return bitmap_; }

signals:
    void OptionsRequested(int index);

private:
    class Meter;

    void showSwitchedOn(bool on);
    common::ChannelStatus forDevice(common::ChannelStatus status) const;
    // How long the current file has been recording, blank while none is; the text changes
    // once a second.
    void showFileTime();

    system::RecordingSystem& recorder_;
    const MeterImages& images_;
    QToolButton* button_ = nullptr;
    QLabel* options_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* fileTime_ = nullptr;
    std::int64_t fileSinceMs_ = -1; // the clock's tick when the current file began; -1: none
    std::string file_;              // the file whose time is shown, as last seen at a redraw
    common::ChannelStatus shown_ = common::ChannelStatus::Idle;
    std::int64_t shownSeconds_ = -1;
    common::ChannelStatus shownStatus_ = common::ChannelStatus::Idle;
    Meter* meter_ = nullptr;
    QImage bitmap_;
    int index_ = 0;
    bool asking_ = false; // the stop's password prompt is open
};

} // namespace orva::shell::ui
