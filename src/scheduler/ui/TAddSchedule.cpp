/*
 * Builds the dialog for one schedule entry's channel and daily start and stop times, and hands the
 * entry to the recording system when Ok is pressed. OpenForAdd and OpenForEdit fill the widgets
 * and set editIndex_, which okButtonClick reads to choose between adding and replacing. Times pass
 * between the recorder's fractions of a day and QTime through ToQTime and FromQTime, and TimeText
 * renders one in the system locale's long format. Ok passes the entry on without checking it first
 * and then always closes the dialog.
 */
#include "scheduler/ui/TAddSchedule.h"

#include "platform/Clock.h"
#include "scheduler/ScheduleEntry.h"
#include "system/RecordingSystem.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLocale>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

namespace orva::scheduler::ui {

TAddSchedule::TAddSchedule(system::RecordingSystem& recorder, QWidget* parent) : QDialog(parent), recorder_(recorder)
{
    setWindowTitle("Add/Edit Schedule");
    channel_ = new QComboBox(this);
    channel_->setAccessibleName("Channel:");
    start_ = new QTimeEdit(this);
    start_->setDisplayFormat("HH:mm:ss");
    start_->setAccessibleName("Start time:");
    stop_ = new QTimeEdit(this);
    stop_->setDisplayFormat("HH:mm:ss");
    stop_->setAccessibleName("Stop time:");
    auto* form = new QFormLayout;
    form->addRow("Channel:", channel_);
    form->addRow("Start time:", start_);
    form->addRow("Stop time:", stop_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton("Ok", QDialogButtonBox::AcceptRole);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    // Ok reaches okButtonClick, which stores the entry before it closes the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &TAddSchedule::okButtonClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QTime TAddSchedule::ToQTime(double timeOfDay)
{
    // Rounds to whole seconds, with a full day wrapping to midnight: 0.25 gives 21600 s, 06:00:00.
    const int seconds = static_cast<int>(std::llround(timeOfDay * 86400.0) % 86400);
    return QTime(seconds / 3600, seconds / 60 % 60, seconds % 60);
}

double TAddSchedule::FromQTime(const QTime& time)
{
    // Milliseconds are dropped by the integer division: 06:00:00.900 gives 21600 s, then 0.25.
    return time.msecsSinceStartOfDay() / 1000 / 86400.0;
}

QString TAddSchedule::TimeText(double timeOfDay)
{
    // The long format without the time zone, which a daily time does not have.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // Removing every 't' drops the zone field, and trimming removes the space that was next to it.
    format.remove(QLatin1Char('t'));
    return QLocale::system().toString(ToQTime(timeOfDay), format.trimmed());
}

void TAddSchedule::fillChannels()
{
    channel_->clear();
    for (int i = 0; i < recorder_.ChannelCount(); ++i)
        channel_->addItem(QString::fromStdString(recorder_.ChannelStateOf(i).name));
    // A combo index is the recording system's channel index. If there are no channels, the index
    // is -1.
    channel_->setCurrentIndex(channel_->count() > 0 ? 0 : -1);
}

void TAddSchedule::OpenForAdd()
{
    editIndex_ = -1;
    fillChannels();
    // The proposed start comes from the platform's current clock. Only the fraction after floor is
    // kept, as the time of day.
    const double now = platform::CurrentClock().Now();
    start_->setTime(ToQTime(now - std::floor(now)));
    // addSecs wraps at midnight, so 23:15 proposes 00:15.
    stop_->setTime(start_->time().addSecs(3600));
    show();
    raise();
}

void TAddSchedule::OpenForEdit(int index)
{
    // An out-of-range index leaves the dialog as it was.
    if (index < 0 || index >= recorder_.ScheduleCount())
        return;
    editIndex_ = index;
    fillChannels();
    const ScheduleEntry e = recorder_.ScheduleAt(index);
    // Set after fillChannels, which selects the first channel.
    channel_->setCurrentIndex(e.channel);
    start_->setTime(ToQTime(e.start));
    stop_->setTime(ToQTime(e.stop));
    show();
    raise();
}

void TAddSchedule::okButtonClick()
{
    const int channel = channel_->currentIndex();
    // With no channels, nothing is stored and entryStored is not emitted, but the dialog still
    // closes.
    if (channel >= 0) {
        const scheduler::ScheduleEntry entry{channel, FromQTime(start_->time()), FromQTime(stop_->time())};
        if (editIndex_ >= 0)
            recorder_.EditSchedule(editIndex_, entry);
        else
            recorder_.AddSchedule(entry);
        // Emitted whichever of the two stores ran, so the form refills its list.
        emit entryStored();
    }
    accept();
}

} // namespace orva::scheduler::ui
