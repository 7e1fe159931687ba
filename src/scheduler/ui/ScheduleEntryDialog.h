#pragma once
#include "scheduler/ScheduleEntry.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QTime;
class QTimeEdit;

namespace orva::system {
class RecordingSystem;
}

namespace orva::scheduler::ui {

// "Add/Edit Schedule": one schedule entry's channel, its start and stop times and the weekdays
// it runs on. In add mode it proposes the first channel from now to an hour from now, every
// day; in edit mode it shows the entry it was opened for. Ok stores the entry through the
// recording system, or says why it cannot and stays open.
class ScheduleEntryDialog final : public QDialog {
    Q_OBJECT
public:
    ScheduleEntryDialog(system::RecordingSystem& recorder, QWidget* parent = nullptr);

    // Opens for a new entry, or (index >= 0) for entry index.
    void OpenForAdd();
    void OpenForEdit(int index);

    QComboBox* ChannelBox() const { return channel_; }
    QTimeEdit* StartTime() const { return start_; }
    QTimeEdit* StopTime() const { return stop_; }
    // Monday first.
    QCheckBox* DayBox(int day) const { return days_[static_cast<std::size_t>(day)]; }

    // A time of day (fraction of a day) and back, and its text in the user's long time format.
    static QTime ToQTime(double timeOfDay);
    static double FromQTime(const QTime& time);
    static QString TimeText(double timeOfDay);
    // "Every day", or the short names of the chosen days ("Mon, Tue, Fri").
    static QString DaysText(Weekdays days);

signals:
    void entryStored();

public slots:
    void acceptEntry();

private:
    void fillChannels();
    void showDays(Weekdays days);
    Weekdays chosenDays() const;
    void refuse(const QString& reason);

    system::RecordingSystem& recorder_;
    QComboBox* channel_ = nullptr;
    QTimeEdit* start_ = nullptr;
    QTimeEdit* stop_ = nullptr;
    std::array<QCheckBox*, 7> days_{};
    int editIndex_ = -1;
};

} // namespace orva::scheduler::ui
