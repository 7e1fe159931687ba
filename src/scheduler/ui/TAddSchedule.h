#pragma once
#include <QDialog>

class QComboBox;
class QTime;
class QTimeEdit;

namespace orva::system {
class RecordingSystem;
}

namespace orva::scheduler::ui {

// "Add/Edit Schedule": one schedule entry's channel and its daily start and stop times. In
// add mode it proposes the first channel from now to an hour from now; in edit mode it shows
// the entry it was opened for. Ok stores the entry through the recording system.
class TAddSchedule final : public QDialog {
    Q_OBJECT
public:
    TAddSchedule(system::RecordingSystem& recorder, QWidget* parent = nullptr);

    // Opens for a new entry, or (index >= 0) for entry index.
    void OpenForAdd();
    void OpenForEdit(int index);

    QComboBox* ChannelBox() const { return channel_; }
    QTimeEdit* StartTime() const { return start_; }
    QTimeEdit* StopTime() const { return stop_; }

    // A time of day (fraction of a day) and back, and its text in the user's long time format.
    static QTime ToQTime(double timeOfDay);
    static double FromQTime(const QTime& time);
    static QString TimeText(double timeOfDay);

signals:
    void entryStored();

public slots:
    void okButtonClick();

private:
    void fillChannels();

    system::RecordingSystem& recorder_;
    QComboBox* channel_ = nullptr;
    QTimeEdit* start_ = nullptr;
    QTimeEdit* stop_ = nullptr;
    int editIndex_ = -1;
};

} // namespace orva::scheduler::ui
