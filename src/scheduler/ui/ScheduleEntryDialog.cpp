/*
 * Builds the dialog that edits one schedule entry: a channel list, start and stop time editors and
 * seven weekday boxes. OpenForAdd or OpenForEdit fills the widgets from the recording system and
 * sets editIndex_, which acceptEntry later reads to choose between adding and replacing. Times
 * pass between the recorder's fractions of a day and QTime through ToQTime and FromQTime. Weekdays
 * pass as a bit mask, bit 0 for Monday, through showDays and chosenDays. acceptEntry asks the
 * recording system for any problem before storing the entry, and emits entryStored only after a
 * store succeeds.
 */
#include "scheduler/ui/ScheduleEntryDialog.h"

#include "platform/Clock.h"
#include "scheduler/ScheduleEntry.h"
#include "system/RecordingSystem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLocale>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

namespace orva::scheduler::ui {

namespace {
// Indexed by weekday bit with Monday at 0; these are the check box labels and the names DaysText
// joins.
constexpr const char* kShortDays[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// Same order as kShortDays; each becomes a day box's accessible name, so screen readers hear the
// full day.
constexpr const char* kLongDays[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
} // namespace

ScheduleEntryDialog::ScheduleEntryDialog(system::RecordingSystem& recorder, QWidget* parent)
    : QDialog(parent)
    , recorder_(recorder)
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
    // A window across midnight belongs to the day it starts on, so the days are start days.
    auto* dayRow = new QHBoxLayout;
    // days_ has seven slots, so box i always matches bit i of a Weekdays mask.
    for (std::size_t i = 0; i < days_.size(); ++i) {
        days_[i] = new QCheckBox(kShortDays[i], this);
        days_[i]->setAccessibleName(kLongDays[i]);
        dayRow->addWidget(days_[i]);
    }
    auto* daysLabel = new QLabel("&Days:", this);
    // The row of boxes is a layout, not a widget, so the Alt+D mnemonic moves focus to the Monday
    // box instead.
    daysLabel->setBuddy(days_[0]);
    auto* form = new QFormLayout;
    form->addRow("&Channel:", channel_);
    form->addRow("&Start time:", start_);
    form->addRow("S&top time:", stop_);
    form->addRow(daysLabel, dayRow);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton("Ok", QDialogButtonBox::AcceptRole);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    // Ok goes through acceptEntry rather than straight to accept, so the dialog closes only once
    // the entry is checked and stored.
    connect(buttons, &QDialogButtonBox::accepted, this, &ScheduleEntryDialog::acceptEntry);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QTime ScheduleEntryDialog::ToQTime(double timeOfDay)
{
    // Rounds to whole seconds and wraps a full day to midnight: 0.75 gives 64800 s, 18:00:00,
    // while 0.999995 rounds to 86400 and becomes 00:00:00.
    const int seconds = static_cast<int>(std::llround(timeOfDay * 86400.0) % 86400);
    return QTime(seconds / 3600, seconds / 60 % 60, seconds % 60);
}

double ScheduleEntryDialog::FromQTime(const QTime& time)
{
    // Integer division drops milliseconds before scaling: 18:00:00.500 is 64800500 ms, then 64800
    // s, then 0.75.
    return time.msecsSinceStartOfDay() / 1000 / 86400.0;
}

QString ScheduleEntryDialog::TimeText(double timeOfDay)
{
    // The long format without the time zone, which a daily time does not have.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // Every 't' in the format is removed, and trimming drops the space a trailing zone field
    // leaves behind.
    format.remove(QLatin1Char('t'));
    return QLocale::system().toString(ToQTime(timeOfDay), format.trimmed());
}

QString ScheduleEntryDialog::DaysText(Weekdays days)
{
    // All seven bits set reads as "Every day". Otherwise the set bits are named Monday first, and
    // an empty mask gives an empty string.
    if ((days & kEveryDay) == kEveryDay)
        return "Every day";
    QStringList names;
    for (int i = 0; i < 7; ++i)
        if (days & (1u << i))
            names << kShortDays[i];
    return names.join(", ");
}

void ScheduleEntryDialog::showDays(Weekdays days)
{
    for (std::size_t i = 0; i < days_.size(); ++i)
        days_[i]->setChecked(days & (1u << i));
}

Weekdays ScheduleEntryDialog::chosenDays() const
{
    Weekdays days = 0;
    for (std::size_t i = 0; i < days_.size(); ++i)
        if (days_[i]->isChecked())
            days = static_cast<Weekdays>(days | (1u << i));
    return days;
}

void ScheduleEntryDialog::fillChannels()
{
    channel_->clear();
    for (int i = 0; i < recorder_.ChannelCount(); ++i)
        channel_->addItem(QString::fromStdString(recorder_.ChannelStateOf(i).name));
    // A combo index equals the recording system's channel index, and acceptEntry stores it as the
    // entry's channel. With no channels the index stays -1.
    channel_->setCurrentIndex(channel_->count() > 0 ? 0 : -1);
}

void ScheduleEntryDialog::OpenForAdd()
{
    editIndex_ = -1;
    fillChannels();
    // Only the fraction after floor is kept as the time of day, so a clock value of 45000.25
    // proposes 06:00:00 to 07:00:00.
    const double now = recorder_.Clock().Now();
    start_->setTime(ToQTime(now - std::floor(now)));
    // addSecs wraps past midnight, so a start of 23:30 proposes a stop of 00:30.
    stop_->setTime(start_->time().addSecs(3600));
    showDays(kEveryDay);
    // The dialog stays modeless. raise brings an already open one to the front when Add or Edit is
    // pressed again.
    show();
    raise();
}

void ScheduleEntryDialog::OpenForEdit(int index)
{
    // For an index outside the schedule, the dialog stays as it was and editIndex_ keeps its old
    // value.
    if (index < 0 || index >= recorder_.ScheduleCount())
        return;
    editIndex_ = index;
    fillChannels();
    const ScheduleEntry e = recorder_.ScheduleAt(index);
    // This is set after fillChannels, which resets the selection to the first channel.
    channel_->setCurrentIndex(e.channel);
    start_->setTime(ToQTime(e.start));
    stop_->setTime(ToQTime(e.stop));
    showDays(e.days);
    show();
    raise();
}

// The dialog stays open on a refusal, so the user can correct what the message names.
void ScheduleEntryDialog::refuse(const QString& reason)
{
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), reason, QMessageBox::Ok, this);
    // The box deletes itself on close, so repeated refusals do not pile up under the dialog.
    // open() shows it without blocking acceptEntry.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ScheduleEntryDialog::acceptEntry()
{
    const int channel = channel_->currentIndex();
    // With no channel to choose, the dialog just closes, storing and emitting nothing.
    if (channel < 0) {
        accept();
        return;
    }
    const scheduler::ScheduleEntry entry{channel, FromQTime(start_->time()), FromQTime(stop_->time()), chosenDays()};
    // A non-empty problem string is the text shown to the user, and nothing is stored.
    if (const std::string problem = recorder_.ScheduleEntryProblem(entry); !problem.empty()) {
        refuse(QString::fromStdString(problem));
        return;
    }
    // editIndex_, set when the dialog was opened, picks between replacing entry editIndex_ and
    // appending a new one.
    const bool stored = editIndex_ >= 0 ? recorder_.EditSchedule(editIndex_, entry) : recorder_.AddSchedule(entry);
    if (!stored)
        return; // the recording system has said why
    // This is emitted before accept, so the scheduler window refills its list from the stored
    // schedule.
    emit entryStored();
    accept();
}

} // namespace orva::scheduler::ui
