/*
 * Presents the catalogue's filtered and sorted view as a read-only table. A row number goes
 * through view_.Rows() to an index into catalogue_.Entries(), so no entry is copied and each cell
 * is built only when a view asks for it. The model holds only references, so the catalogue and the
 * view must outlive it. Their owner changes them and then calls Reset, Reordered or
 * DurationsChanged, so the attached views learn what moved. While hidden_ is set, the table
 * reports no rows at all.
 */
#include "browser/ui/RecordingTableModel.h"

#include "browser/CatalogueView.h"
#include "browser/RecordingCatalogue.h"

#include <QBrush>
#include <QColor>

namespace orva::browser::ui {

namespace {
const char* const kHeaders[kColumnCount] = {"Channel", "Date", "Time", "Duration", "Format", "Status"};
}

RecordingTableModel::RecordingTableModel(const RecordingCatalogue& catalogue, const CatalogueView& view,
                                         QObject* parent)
    : QAbstractTableModel(parent)
    , catalogue_(catalogue)
    , view_(view)
{
}

int RecordingTableModel::rowCount(const QModelIndex& parent) const
{
    // While hidden the table has no rows, so no view reads entries while a scan rewrites the
    // catalogue.
    return parent.isValid() || hidden_ ? 0 : static_cast<int>(view_.Size());
}

int RecordingTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

const CatalogueEntry& RecordingTableModel::Entry(int row) const
{
    // Two lookups: the view's row list gives the entry's index in the catalogue. row is not
    // checked here, so it must be below view_.Size().
    return catalogue_.Entries()[view_.Rows()[row]];
}

QVariant RecordingTableModel::data(const QModelIndex& index, int role) const
{
    // A row that is out of range, or any read while the table is hidden, gives an empty value and
    // never reaches Entry.
    if (!index.isValid() || hidden_ || index.row() >= rowCount())
        return {};
    const CatalogueEntry& e = Entry(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case ColChannel: return QString::fromUtf8(e.Channel().data(), int(e.Channel().size()));
        case ColDate: return QString::fromStdString(DateText(e.start));
        case ColTime: return QString::fromStdString(TimeText(e.start));
        case ColDuration: return QString::fromStdString(DurationText(e.start, e.end));
        case ColFormat: return QString(FormatText(e.outputKind));
        case ColStatus: return QString(StatusText(e.status));
        default: return {};
        }
    }
    // Three status codes get a coloured background; every other status keeps the view's default.
    if (role == Qt::BackgroundRole) {
        switch (e.status) {
        case 1: return QBrush(QColor(255, 255, 0));
        case 2: return QBrush(QColor(0, 128, 0));
        case 4: return QBrush(QColor(255, 0, 0));
        default: return {};
        }
    }
    return {};
}

QVariant RecordingTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumnCount)
        return QString(kHeaders[section]);
    // Vertical headers and other roles go to the base class, which answers with its own defaults.
    return QAbstractTableModel::headerData(section, orientation, role);
}

void RecordingTableModel::Reset()
{
    // Nothing in the model itself changes: the reset makes views re-read the row count and the
    // cells from view_, which the caller has already rebuilt.
    beginResetModel();
    endResetModel();
}

void RecordingTableModel::SetHidden(bool hidden)
{
    beginResetModel();
    hidden_ = hidden;
    endResetModel();
}

void RecordingTableModel::Reordered()
{
    // The layout signals tell views that the rows were rearranged in place. The dataChanged that
    // follows repaints every cell. std::max keeps the bottom-right index from using row -1 when
    // there are no rows.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
    emit dataChanged(index(0, 0), index(std::max(rowCount() - 1, 0), kColumnCount - 1));
}

void RecordingTableModel::DurationsChanged()
{
    // Only the duration column is repainted. An empty table is skipped because index(-1, ...)
    // would be invalid.
    if (rowCount() > 0)
        emit dataChanged(index(0, ColDuration), index(rowCount() - 1, ColDuration));
}

} // namespace orva::browser::ui
