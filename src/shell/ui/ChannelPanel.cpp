#include "shell/ui/ChannelPanel.h"

#include "common/ui/ElapsedText.h"
#include "platform/Clock.h"
#include "shell/ui/PasswordGuard.h"
#include "system/RecordingSystem.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

namespace orva::shell::ui {

namespace {

QColor StatusColour(common::ChannelStatus status)
{
    switch (status) {
    case common::ChannelStatus::Recording: return QColor(255, 0, 0);
    case common::ChannelStatus::Listening: return QColor(0, 128, 0);
    case common::ChannelStatus::Waiting: return QColor(192, 96, 0);
    case common::ChannelStatus::NoAudio: return QColor(192, 96, 0);
    case common::ChannelStatus::Idle: break;
    }
    return QColor(0, 0, 0);
}

// The switch's two faces: a red record dot while up, a dark stop square while down.
QIcon SwitchIcon()
{
    QPixmap up(16, 16);
    up.fill(Qt::transparent);
    {
        QPainter p(&up);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(200, 0, 0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(2, 2, 12, 12);
    }
    QPixmap down(16, 16);
    down.fill(Qt::transparent);
    {
        QPainter p(&down);
        p.fillRect(3, 3, 10, 10, QColor(40, 40, 40));
    }
    QIcon icon;
    icon.addPixmap(up, QIcon::Normal, QIcon::Off);
    icon.addPixmap(down, QIcon::Normal, QIcon::On);
    return icon;
}

// A label that reports clicks, for the "Options" link.
class LinkLabel final : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && onClick)
            onClick();
    }
};

} // namespace

// The paint box that shows the panel's meter image.
class ChannelPanel::Meter final : public QWidget {
public:
    Meter(QWidget* parent, const QImage& image) : QWidget(parent), image_(image) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, image_);
    }

private:
    const QImage& image_;
};

ChannelPanel::ChannelPanel(QWidget* owner, system::RecordingSystem& recorder, int index, const QString& caption,
                           const MeterImages& images)
    : QGroupBox(caption, owner)
    , recorder_(recorder)
    , images_(images)
    , bitmap_(MeterImages::kWidth, MeterImages::kHeight, QImage::Format_RGB32)
    , index_(index)
{
    QFont f("Arial");
    f.setPointSize(8);
    f.setStyleHint(QFont::SansSerif);
    setFont(f);
    setFixedSize(kWidth, kHeight);

    button_ = new QToolButton(this);
    // The switch beside the meter and the "Options" link below it, beside the status: the
    // status line keeps the width of the meter, the longest status included.
    button_->setGeometry(14, 16, 49, 19);
    button_->setCheckable(true);
    button_->setIcon(SwitchIcon());
    button_->setIconSize(QSize(14, 14));
    button_->setToolTip("Start/Stop Recording");
    // Named after the channel too, so that a screen reader tells the switches apart.
    button_->setAccessibleName("Start/Stop Recording: " + caption);
    // toggled, not clicked: the keyboard and accessibility tools change the switch without a
    // click, and that must switch the channel too.
    connect(button_, &QToolButton::toggled, this, [this] { switchRecording(); });

    bitmap_ = images_.gray.copy();
    meter_ = new Meter(this, bitmap_);
    meter_->setGeometry(82, 17, MeterImages::kWidth, MeterImages::kHeight);
    meter_->setAccessibleName("Level: " + caption);

    // In the frame's top line, opposite the channel's name: how long the file runs.
    fileTime_ = new QLabel(this);
    fileTime_->setGeometry(150, 0, 72, 14);
    fileTime_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fileTime_->setAutoFillBackground(true);
    fileTime_->setToolTip("Time recorded into the current file");
    fileTime_->setAccessibleDescription("File time: " + caption); // its name is the time it shows
    fileTime_->hide();

    status_ = new QLabel(this);
    status_->move(82, 36);
    SetStatus(common::ChannelStatus::Idle);
    FollowChannel();
    // Which device and side the channel records, for a user filling in the channel list.
    const system::ChannelState state = recorder_.ChannelStateOf(index_);
    setToolTip(QString::fromStdString(state.deviceName) + " : " + common::SideText(state.side));

    auto* options = new LinkLabel("Options", this);
    options->setGeometry(14, 36, 49, 13);
    options->setAlignment(Qt::AlignCenter);
    options->setStyleSheet("color: rgb(0,128,0); text-decoration: underline;");
    options->setCursor(Qt::PointingHandCursor);
    options->setToolTip("Channel Options");
    options->setAccessibleName("Options: " + caption);
    options->onClick = [this] { emit OptionsRequested(index_); };
    options_ = options;

    hide(); // ArrangePanels places and shows it
}

bool ChannelPanel::ButtonDown() const
{
    return button_->isChecked();
}

void ChannelPanel::showSwitchedOn(bool on)
{
    const QSignalBlocker quiet(button_);
    button_->setChecked(on);
}

void ChannelPanel::switchRecording()
{
    if (asking_)
        return; // a prompt for this channel is open or on its way
    if (ButtonDown()) {
        recorder_.StartChannel(index_);
    } else if (recorder_.ChannelStateOf(index_).switchedOn) {
        if (PasswordGuard::Required(recorder_.Settings(), Guard::Exit)) {
            asking_ = true;
            QTimer::singleShot(0, this, [this] {
                asking_ = false;
                AskAndStop();
            });
            return;
        }
        recorder_.StopChannel(index_);
    }
    showSwitchedOn(recorder_.ChannelStateOf(index_).switchedOn);
}

void ChannelPanel::AskAndStop()
{
    if (asking_)
        return;
    asking_ = true;
    const bool allowed = PasswordGuard::Allows(this, recorder_.Settings(), Guard::Exit);
    asking_ = false;
    if (allowed)
        recorder_.StopChannel(index_);
    showSwitchedOn(recorder_.ChannelStateOf(index_).switchedOn);
}

void ChannelPanel::Redraw()
{
    const system::ChannelState state = recorder_.ChannelStateOf(index_);
    if (!asking_)
        showSwitchedOn(state.switchedOn);
    const int w = state.peak * 129 / 32768;
    QPainter p(&bitmap_);
    p.drawImage(0, 0, images_.gray);
    if (w > 0)
        p.drawImage(QRect(0, 0, w, MeterImages::kHeight), images_.green, QRect(0, 0, w, MeterImages::kHeight));
    if (state.mode == common::RecordMode::Voice) {
        const int x = state.threshold * 129 / 32768;
        p.setPen(QColor(255, 0, 0));
        p.drawLine(x, 2, x, 13); // y = 14 is the end point, not drawn
    }
    p.end();
    meter_->update();
    if (fileSinceMs_ >= 0)
        file_ = state.file;
    showFileTime();
}

void ChannelPanel::FollowChannel()
{
    const common::ChannelStatus now = forDevice(recorder_.ChannelStateOf(index_).status);
    if (now != shown_)
        SetStatus(now);
}

// A channel whose device is gone could not record if started: it is shown waiting for the
// device, not idle. A stop the user gives it later is shown as it is posted.
common::ChannelStatus ChannelPanel::forDevice(common::ChannelStatus status) const
{
    if (status == common::ChannelStatus::Idle && !recorder_.DevicePresent(recorder_.ChannelStateOf(index_).device))
        return common::ChannelStatus::Waiting;
    return status;
}

void ChannelPanel::ContinueFileTimeOf(const ChannelPanel& earlier)
{
    const std::string file = recorder_.ChannelStateOf(index_).file;
    if (file.empty() || file != earlier.file_ || earlier.fileSinceMs_ < 0 || fileSinceMs_ < 0)
        return;
    fileSinceMs_ = earlier.fileSinceMs_;
    file_ = file;
    shownSeconds_ = -1;
    showFileTime();
}

void ChannelPanel::showFileTime()
{
    if (fileSinceMs_ < 0) {
        shownSeconds_ = -1;
        fileTime_->hide();
        return;
    }
    const std::int64_t ms = recorder_.Clock().TickMs() - fileSinceMs_;
    if (ms / 1000 == shownSeconds_)
        return;
    shownSeconds_ = ms / 1000;
    fileTime_->setText(widgets::ElapsedText(ms));
    fileTime_->show();
}

void ChannelPanel::SetStatus(common::ChannelStatus status)
{
    shown_ = status;
    file_.clear();
    // Each "Recording" is a file that opened (a start, or a split); the count begins again.
    // A stall of the device leaves the file open: its time goes on through "No audio".
    const bool sameFile =
        (status == common::ChannelStatus::NoAudio && shownStatus_ == common::ChannelStatus::Recording) ||
        (status == common::ChannelStatus::Recording && shownStatus_ == common::ChannelStatus::NoAudio);
    if (!sameFile)
        fileSinceMs_ = status == common::ChannelStatus::Recording ? recorder_.Clock().TickMs() : -1;
    shownStatus_ = status;
    shownSeconds_ = -1;
    showFileTime();
    status_->setText(common::StatusText(status));
    QPalette pal = status_->palette();
    pal.setColor(QPalette::WindowText, StatusColour(status));
    status_->setPalette(pal);
    status_->adjustSize();
}

} // namespace orva::shell::ui
