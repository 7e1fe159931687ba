/*
 * Makes a combo box report only real changes of choice through Chosen. Every programmatic fill or
 * choice blocks signals and records the row in chosen_, and follow forwards a change only when it
 * differs from that row.
 */
#include "config/ui/ChoiceList.h"

#include <QSignalBlocker>

namespace orva::config::ui {

ChoiceList::ChoiceList(const QString& accessibleName, QWidget* parent) : QComboBox(parent)
{
    setAccessibleName(accessibleName);
    // Wide enough for the longest entry, so nothing is cut when the list changes.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(this, &QComboBox::currentIndexChanged, this, &ChoiceList::follow);
}

void ChoiceList::SetItems(const QStringList& items)
{
    const QSignalBlocker block(this);
    clear();
    addItems(items);
    // A new list starts with no row chosen, so the first pick of any row is reported.
    setCurrentIndex(-1);
    chosen_ = -1;
}

void ChoiceList::SetEntries(const QList<std::pair<QString, int>>& entries)
{
    const QSignalBlocker block(this);
    clear();
    for (const auto& [text, value] : entries)
        addItem(text, value);
    setCurrentIndex(-1);
    chosen_ = -1;
}

int ChoiceList::Value() const
{
    const QVariant value = currentData();
    // Entries filled by SetItems carry no data, so their row is their value.
    return value.isValid() ? value.toInt() : currentIndex();
}

bool ChoiceList::SetValue(int value)
{
    const int row = findData(value);
    if (row < 0)
        return false;
    SetChoice(row);
    return true;
}

void ChoiceList::SetChoice(int row)
{
    const QSignalBlocker block(this);
    setCurrentIndex(row >= 0 && row < count() ? row : -1);
    chosen_ = currentIndex();
}

void ChoiceList::follow(int row)
{
    // Drops the -1 of a cleared list and any row the handlers already heard of.
    if (row < 0 || row == chosen_)
        return;
    chosen_ = row;
    emit Chosen(row);
}

} // namespace orva::config::ui
