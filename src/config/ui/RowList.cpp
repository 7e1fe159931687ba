#include "config/ui/RowList.h"

#include <QSignalBlocker>

namespace orva::config::ui {

RowList::RowList(const QString& accessibleName, QWidget* parent) : QListWidget(parent)
{
    setAccessibleName(accessibleName);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    // An assistive tool selects a row without making it current; the current row is what
    // the windows read, so it follows the selection.
    connect(this, &QListWidget::itemSelectionChanged, this, &RowList::followSelection);
}

void RowList::SetItems(const QStringList& items)
{
    const QSignalBlocker block(this);
    clear();
    addItems(items);
    chosen_ = -1;
}

void RowList::SetChoice(int row)
{
    const QSignalBlocker block(this);
    setCurrentRow(row);
    chosen_ = currentRow();
    if (row >= 0 && row < count())
        scrollToItem(item(row));
}

void RowList::followSelection()
{
    const QList<QListWidgetItem*> chosen = selectedItems();
    if (chosen.isEmpty())
        return;
    const int row = this->row(chosen.first());
    if (row == chosen_)
        return;
    chosen_ = row;
    if (row != currentRow()) {
        const QSignalBlocker block(this);
        setCurrentRow(row);
    }
    emit Chosen(row);
}

} // namespace orva::config::ui
