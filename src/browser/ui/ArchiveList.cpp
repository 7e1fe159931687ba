/*
 * Shows archived recordings in a read-only table where one row at a time can be selected. Load
 * queries the archive on a worker thread and hands the rows back to the GUI thread through a
 * queued call to loaded. loaded keeps the full list in all_, and showFiltered hands the rows that
 * match the current filter to the model. loading_ refuses a second query while one runs, and the
 * destructor joins the worker.
 */
#include "browser/ui/ArchiveList.h"

#include "browser/ui/ArchiveTableModel.h"
#include "platform/WorkerThread.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace orva::browser::ui {

ArchiveList::ArchiveList(QWidget* parent) : QWidget(parent)
{
    model_ = new ArchiveTableModel(this);
    table_ = new QTableView(this);
    table_->setModel(model_);
    table_->setAccessibleName("Archived recordings");
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(18);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setColumnWidth(0, 120);
    table_->setColumnWidth(1, 150);
    // A double-click emits PlayRequested with the clicked index.
    connect(table_, &QTableView::doubleClicked, this, &ArchiveList::PlayRequested);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
}

ArchiveList::~ArchiveList()
{
    if (thread_)
        thread_->Join(); // a query ends by itself: connecting gives up after the catalogue's time-out
}

void ArchiveList::Load(const std::string& database, const std::string& folder)
{
    // A Load while one is running is dropped, not queued.
    if (loading_)
        return;
    loading_ = true;
    // The earlier worker is joined before its object is replaced.
    if (thread_)
        thread_->Join();
    thread_ =
        std::make_unique<platform::WorkerThread>("orva-archlist", [this, database, folder](const std::atomic<bool>&) {
            std::vector<archive::ArchiveEntry> rows;
            QString error;
            try {
                if (database.empty())
                    error = "No archive is set up (Control Panel, Archive page).";
                else
                    rows = archive::QueryArchive(database, folder, {});
            } catch (const std::exception& e) {
                error = QString("The archive cannot be listed: ") + e.what();
            }
            // loaded is queued in every case, with empty rows on error, so loading_ is always
            // cleared.
            QMetaObject::invokeMethod(
                this, [this, rows = std::move(rows), error]() mutable { loaded(std::move(rows), error); },
                Qt::QueuedConnection);
        });
}

void ArchiveList::loaded(std::vector<archive::ArchiveEntry> rows, const QString& error)
{
    loading_ = false;
    all_ = std::move(rows);
    // Filtering happens before Loaded is emitted, so listeners see the filtered Count.
    showFiltered();
    emit Loaded(error);
}

void ArchiveList::SetFilter(const CatalogueFilter& filter)
{
    filter_ = filter;
    showFiltered();
}

void ArchiveList::showFiltered()
{
    // all_ stays whole, so a new filter needs no new query.
    std::vector<archive::ArchiveEntry> shown;
    for (const archive::ArchiveEntry& e : all_)
        if (Matches(e.channel, ArchiveTableModel::LocalStart(e), ArchiveTableModel::LocalEnd(e), filter_))
            shown.push_back(e);
    model_->SetRows(std::move(shown));
}

int ArchiveList::Count() const
{
    // Counts shown rows, not all loaded ones.
    return model_->rowCount();
}

const archive::ArchiveEntry* ArchiveList::Selected() const
{
    const auto rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    // With single selection, the first selected row is the only one.
    return &model_->Entry(rows.first().row());
}

} // namespace orva::browser::ui
