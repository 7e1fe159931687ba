#pragma once
#include <QComboBox>

#include <utility>

namespace orva::config::ui {

// A drop-down list of short choices of which exactly one is taken (sample rates, bitrates,
// sides, devices). Whatever chose an entry, a click in the popup, the keyboard or an
// assistive tool, Chosen(row) follows once per change, so handlers run once however it came.
class ChoiceList final : public QComboBox {
    Q_OBJECT
public:
    ChoiceList(const QString& accessibleName, QWidget* parent);

    void SetItems(const QStringList& items);
    // Entries that each stand for a value other than their row (a device's index).
    void SetEntries(const QList<std::pair<QString, int>>& entries);
    // The chosen entry's value (its row for SetItems), -1 when none.
    int Value() const;
    // Chooses the entry with that value without running the handlers; false when none has it.
    bool SetValue(int value);
    // The chosen row, -1 when none.
    int Choice() const { return currentIndex(); }
    // Chooses a row without running the handlers (filling a window from the settings).
    void SetChoice(int row);

signals:
    void Chosen(int row);

private:
    void follow(int row);

    int chosen_ = -1; // the row the handlers last heard of
};

} // namespace orva::config::ui
