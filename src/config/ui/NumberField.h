#pragma once
#include <QSpinBox>

namespace orva::config::ui {

// A whole-number field of the settings windows. Only a sign and digits can be typed; the
// value is kept within the field's bounds (clamped when the text is read, as when the field
// loses the focus). A text that is no whole number at all (a fraction put in by a paste or an
// assistive tool) is refused with a message rather than read as some other number.
class NumberField final : public QSpinBox {
    Q_OBJECT
public:
    NumberField(const QString& accessibleName, int minimum, int maximum, QWidget* parent);

    // The value the text stands for right now, clamped, without waiting for the focus to go.
    int Read() const;
    // Empty when the text is a whole number (or the special value's word); otherwise what the
    // field takes, for the message that refuses it.
    QString Refusal() const;
    // Refuses the text with that message in an error box owned by owner and puts the focus on
    // the field; true when there was nothing to refuse.
    bool Accepts(QWidget* owner);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;

private:
    bool wholeNumber(const QString& text, qlonglong& value) const;
};

} // namespace orva::config::ui
