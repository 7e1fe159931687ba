#pragma once
#include <QDialog>

class QCheckBox;
class QPushButton;
class QTreeWidget;

namespace orva::system {
class RecordingSystem;
}

namespace orva::scheduler::ui {

class ScheduleEntryDialog;

// The "Scheduler" window: the schedule's entries (channel, start, stop, days), Add, Edit, Delete,
// Ok and "Enable Scheduler". It edits the running recorder's schedule through
// RecordingSystem; the schedule itself lives there, so it runs with the window closed and
// in headless mode alike. Modeless.
class SchedulerWindow final : public QDialog {
    Q_OBJECT
public:
    SchedulerWindow(system::RecordingSystem& recorder, QWidget* parent = nullptr);

    // Refills the list (after a channel was added, renamed or removed elsewhere).
    void ShowList();

    QTreeWidget* List() const { return list_; }
    QCheckBox* EnabledBox() const { return enabled_; }
    ScheduleEntryDialog* EntryDialog() const { return entry_; }
    // The selected row, -1 when none.
    int SelectedRow() const;

public slots:
    void addEntry();
    void editEntry();
    void deleteEntry();
    void switchSchedule();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showEnabled();

    system::RecordingSystem& recorder_;
    QTreeWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* ok_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    ScheduleEntryDialog* entry_ = nullptr;
};

} // namespace orva::scheduler::ui
