#pragma once
#include <QListWidget>

namespace orva::config::ui {

// A list of choices of which exactly one is taken, as the settings windows use them for
// sample rates, bitrates, sides and devices. Unlike a drop-down it can be chosen from
// through the accessibility interface (selecting a row), and whatever chose a row, a
// click, the keyboard or an assistive tool, Chosen(row) follows, so handlers run once per
// change however it came.
class ChoiceList final : public QListWidget {
    Q_OBJECT
public:
    ChoiceList(const QString& accessibleName, QWidget* parent, int visibleRows = 4);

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
