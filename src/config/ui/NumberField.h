#pragma once
#include <QSpinBox>

namespace orva::config::ui {

// A whole-number field of the settings windows. Any whole number can be typed; the value is
// kept within the field's bounds (clamped when the text is read, as when the field loses the
// focus), and a text that is no whole number reads as the lower bound.
class NumberField final : public QSpinBox {
    Q_OBJECT
public:
    NumberField(const QString& accessibleName, int minimum, int maximum, QWidget* parent);

    // The value the text stands for right now, clamped, without waiting for the focus to go.
    int Read() const;

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
};

} // namespace orva::config::ui
