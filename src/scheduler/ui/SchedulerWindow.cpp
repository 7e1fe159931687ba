/*
 * Shows the recording system's schedule as a four-column list and routes Add, Edit, Delete and the
 * enable box to it. The list is rebuilt from the recording system on each show, after a delete and
 * whenever the shared ScheduleEntryDialog emits entryStored. That keeps each row's position equal
 * to the index of the entry it shows, so SelectedRow can be passed back to the recording system as
 * an index. The enable box mirrors SchedulerEnabled, and its signals are blocked while code sets
 * it, so only changes made by the user reach switchSchedule.
 */
#include "scheduler/ui/SchedulerWindow.h"

#include "scheduler/ScheduleEntry.h"
#include "scheduler/ui/ScheduleEntryDialog.h"
#include "shell/ui/HelpTopic.h"
#include "system/RecordingSystem.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orva::scheduler::ui {

namespace {
// The Help button and the help key share this page name, so both open the same topic.
constexpr const char* kHelpTopic = "scheduler.html";
} // namespace

SchedulerWindow::SchedulerWindow(system::RecordingSystem& recorder, QWidget* parent)
    : QDialog(parent)
    , recorder_(recorder)
{
    setWindowTitle("Scheduler");
    list_ = new QTreeWidget(this);
    list_->setAccessibleName("Schedule");
    list_->setHeaderLabels({"Channel", "Start", "Stop", "Days"});
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setColumnWidth(0, 310);
    list_->setColumnWidth(1, 100);
    list_->setColumnWidth(2, 100);
    list_->setColumnWidth(3, 200);
    list_->setMinimumWidth(730);
    // Double-clicking a row takes the same path as the Edit button.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &SchedulerWindow::editEntry);

    add_ = new QPushButton("Add", this);
    edit_ = new QPushButton("Edit", this);
    delete_ = new QPushButton("Delete", this);
    ok_ = new QPushButton("Ok", this);
    auto* help = new QPushButton("Help", this);
    connect(help, &QPushButton::clicked, this, [this] { shell::ui::ShowHelpTopic(this, kHelpTopic); });
    shell::ui::AddHelpKey(this, kHelpTopic);
    enabled_ = new QCheckBox("Enable Scheduler", this);
    connect(add_, &QPushButton::clicked, this, &SchedulerWindow::addEntry);
    connect(edit_, &QPushButton::clicked, this, &SchedulerWindow::editEntry);
    connect(delete_, &QPushButton::clicked, this, &SchedulerWindow::deleteEntry);
    // Ok only closes the window: each entry is stored when it is accepted in the entry dialog, so
    // nothing is left to save.
    connect(ok_, &QPushButton::clicked, this, &QDialog::close);
    // toggled, not clicked: whatever changes the box (a click, the keyboard, an accessibility
    // tool) switches the scheduler.
    connect(enabled_, &QCheckBox::toggled, this, &SchedulerWindow::switchSchedule);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(enabled_);
    buttons->addStretch();
    for (QPushButton* b : {add_, edit_, delete_, ok_, help})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);

    // One entry dialog, a child of this window, is reused for every add and edit. Its entryStored
    // refreshes the list.
    entry_ = new ScheduleEntryDialog(recorder_, this);
    connect(entry_, &ScheduleEntryDialog::entryStored, this, &SchedulerWindow::ShowList);
}

int SchedulerWindow::SelectedRow() const
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    // Rows are top-level items added in schedule order, so an item's position is its schedule
    // index.
    return selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.front());
}

void SchedulerWindow::ShowList()
{
    list_->clear();
    for (int i = 0; i < recorder_.ScheduleCount(); ++i) {
        const ScheduleEntry e = recorder_.ScheduleAt(i);
        // The channel column looks up the channel's name on each refill, so a renamed channel
        // shows its new name.
        const QString channel = QString::fromStdString(recorder_.ChannelStateOf(e.channel).name);
        list_->addTopLevelItem(
            new QTreeWidgetItem({channel, ScheduleEntryDialog::TimeText(e.start), ScheduleEntryDialog::TimeText(e.stop),
                                 ScheduleEntryDialog::DaysText(e.days)}));
    }
    // Each refill also resyncs the enable box with the recording system's state.
    showEnabled();
}

void SchedulerWindow::showEnabled()
{
    // Blocks toggled while the box is set from the recording system, so showing the state does not
    // call switchSchedule and write it back.
    const QSignalBlocker quiet(enabled_);
    enabled_->setChecked(recorder_.SchedulerEnabled());
}

void SchedulerWindow::showEvent(QShowEvent* event)
{
    // The list is refilled before the window appears, so reopening it shows changes made while it
    // was hidden.
    ShowList();
    QDialog::showEvent(event);
}

void SchedulerWindow::addEntry()
{
    entry_->OpenForAdd();
}

void SchedulerWindow::editEntry()
{
    const int row = SelectedRow();
    if (row >= 0)
        entry_->OpenForEdit(row);
}

void SchedulerWindow::deleteEntry()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // The list is refilled right away, because deleting shifts later entries down by one and the
    // old rows would name the wrong indices.
    recorder_.DeleteSchedule(row);
    ShowList();
}

// With an empty list the scheduler stays off, and the box shows it.
void SchedulerWindow::switchSchedule()
{
    // Reading the state back through showEnabled unchecks the box when the recording system keeps
    // the scheduler off.
    recorder_.SetSchedulerEnabled(enabled_->isChecked());
    showEnabled();
}

} // namespace orva::scheduler::ui
