#pragma once
#include <QListWidget>

namespace orva::config::ui {

// A list box of rows of which one is chosen, for lists too long for a drop-down (the
// channels). A row can be chosen through the accessibility interface (selecting it), and
// whatever chose a row, a click, the keyboard or an assistive tool, Chosen(row) follows, so
// handlers run once per change however it came.
class RowList final : public QListWidget {
    Q_OBJECT
public:
    RowList(const QString& accessibleName, QWidget* parent);

    void SetItems(const QStringList& items);
    // The chosen row, -1 when none.
    int Choice() const { return currentRow(); }
    // Chooses a row without running the handlers (filling a window from the settings).
    void SetChoice(int row);

signals:
    void Chosen(int row);

private:
    void followSelection();

    int chosen_ = -1; // the row the handlers last heard of
};

} // namespace orva::config::ui
