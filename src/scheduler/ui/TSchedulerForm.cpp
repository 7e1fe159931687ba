/*
 * Shows the recording system's schedule in a four-column list and drives Add, Edit, Delete and the
 * enable box. One TAddSchedule child dialog serves both adding and editing. The list is rebuilt
 * from the recording system on each show, after a delete and on that dialog's entryStored, so a
 * row's position stays the index of its entry and SelectedRow can be handed back as one. The
 * enable box follows SchedulerEnabled, with its signals blocked while code sets it, so only user
 * changes reach schedulerenabledClick.
 */
#include "scheduler/ui/TSchedulerForm.h"

#include "scheduler/ScheduleEntry.h"
#include "scheduler/ui/TAddSchedule.h"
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
// The Help button and the help key both open this topic.
constexpr const char* kHelpTopic = "scheduler.html";
} // namespace

TSchedulerForm::TSchedulerForm(system::RecordingSystem& recorder, QWidget* parent)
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
    // A double-click edits the selected row, just like the Edit button.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &TSchedulerForm::editButtonClick);

    add_ = new QPushButton("Add", this);
    edit_ = new QPushButton("Edit", this);
    delete_ = new QPushButton("Delete", this);
    ok_ = new QPushButton("Ok", this);
    auto* help = new QPushButton("Help", this);
    connect(help, &QPushButton::clicked, this, [this] { shell::ui::ShowHelpTopic(this, kHelpTopic); });
    shell::ui::AddHelpKey(this, kHelpTopic);
    enabled_ = new QCheckBox("Enable Scheduler", this);
    connect(add_, &QPushButton::clicked, this, &TSchedulerForm::addButtonClick);
    connect(edit_, &QPushButton::clicked, this, &TSchedulerForm::editButtonClick);
    connect(delete_, &QPushButton::clicked, this, &TSchedulerForm::delButtonClick);
    // Ok just closes the form, because each entry was already stored when its dialog was accepted.
    connect(ok_, &QPushButton::clicked, this, &QDialog::close);
    // toggled, not clicked: whatever changes the box (a click, the keyboard, an accessibility
    // tool) switches the scheduler.
    connect(enabled_, &QCheckBox::toggled, this, &TSchedulerForm::schedulerenabledClick);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(enabled_);
    buttons->addStretch();
    for (QPushButton* b : {add_, edit_, delete_, ok_, help})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);

    // The one entry dialog is reused for each add and edit; storing an entry there refreshes this
    // list.
    entry_ = new TAddSchedule(recorder_, this);
    connect(entry_, &TAddSchedule::entryStored, this, &TSchedulerForm::ShowList);
}

int TSchedulerForm::SelectedRow() const
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    // Top-level items are added in schedule order, so an item's position is the schedule index.
    return selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.front());
}

void TSchedulerForm::ShowList()
{
    // The list is rebuilt from scratch, so it holds exactly the schedule's current entries.
    list_->clear();
    for (int i = 0; i < recorder_.ScheduleCount(); ++i) {
        const ScheduleEntry e = recorder_.ScheduleAt(i);
        // Channel names are looked up on each refill, so a renamed channel shows its current name.
        const QString channel = QString::fromStdString(recorder_.ChannelStateOf(e.channel).name);
        list_->addTopLevelItem(new QTreeWidgetItem({channel, TAddSchedule::TimeText(e.start),
                                                    TAddSchedule::TimeText(e.stop), TAddSchedule::DaysText(e.days)}));
    }
    // The enable box is resynced on each refill as well.
    showEnabled();
}

void TSchedulerForm::showEnabled()
{
    // toggled is blocked here, so setting the box from the recorder's state does not call
    // schedulerenabledClick.
    const QSignalBlocker quiet(enabled_);
    enabled_->setChecked(recorder_.SchedulerEnabled());
}

void TSchedulerForm::showEvent(QShowEvent* event)
{
    // The list is refilled before showing, so the form is current each time it opens.
    ShowList();
    QDialog::showEvent(event);
}

void TSchedulerForm::addButtonClick()
{
    entry_->OpenForAdd();
}

void TSchedulerForm::editButtonClick()
{
    const int row = SelectedRow();
    if (row >= 0)
        entry_->OpenForEdit(row);
}

void TSchedulerForm::delButtonClick()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // The list is refilled at once, because later entries move down an index after a delete.
    recorder_.DeleteSchedule(row);
    ShowList();
}

// With an empty list the scheduler stays off, and the box shows it.
void TSchedulerForm::schedulerenabledClick()
{
    // The box is set back from SchedulerEnabled afterwards, so it unchecks itself if the scheduler
    // stays off.
    recorder_.SetSchedulerEnabled(enabled_->isChecked());
    showEnabled();
}

} // namespace orva::scheduler::ui
