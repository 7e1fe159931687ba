#pragma once
#include "shell/ui/MeterImages.h"

#include <QGroupBox>
#include <QImage>

class QLabel;
class QToolButton;

namespace orva::engine {
class TChannel;
}

namespace orva::shell::ui {

// The panel of one channel in the main window's grid: the channel's name as the frame title,
// a level meter with the detect threshold, the status line, the Start/Stop switch and the
// "Options" link. The switch is the channel's on/off: clicks, start-all and stop-all,
// autostart and the scheduler all set it and then run ButtonClick.
class TDisplay final : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kWidth = 230;
    static constexpr int kHeight = 58;

    TDisplay(QWidget* owner, engine::TChannel& channel, const QString& caption, const MeterImages& images);

    int Index() const { return index_; }
    void SetIndex(int index) { index_ = index; }
    engine::TChannel& Channel() const { return channel_; }

    // The switch: down means the channel is meant to run.
    bool ButtonDown() const;
    void SetButtonDown(bool down);
    // Runs the switch's handler for its current state.
    void ButtonClick();

    // Repaints the level meter from the channel's last peak (every 100 ms).
    void Redraw();
    // The status line: 0 idle, 1 recording, 2 listening.
    void SetStatus(int status);

    QLabel* StatusLabel() const { return status_; }
    const QImage& MeterImage() const { return bitmap_; }

signals:
    void OptionsClick(int index);

private:
    class Meter;

    engine::TChannel& channel_;
    const MeterImages& images_;
    QToolButton* button_ = nullptr;
    QLabel* options_ = nullptr;
    QLabel* status_ = nullptr;
    Meter* meter_ = nullptr;
    QImage bitmap_;
    int index_ = 0;
};

} // namespace orva::shell::ui
