/*
 * A spin box that lets only a sign and digits be typed, leaves out-of-range numbers standing in
 * the text, and clamps them into [minimum, maximum] whenever the value is read. wholeNumber is the
 * one parser behind validate, valueFromText and Refusal, so typing, reading and the refusal
 * message agree on what counts as a number. A window calls Accepts before it reads the field.
 */
#include "config/ui/NumberField.h"

#include <QLineEdit>
#include <QMessageBox>

#include <algorithm>

namespace orva::config::ui {

NumberField::NumberField(const QString& accessibleName, int minimum, int maximum, QWidget* parent) : QSpinBox(parent)
{
    setAccessibleName(accessibleName);
    setRange(minimum, maximum);
    // On focus loss, an out-of-range value snaps to the nearer bound.
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
}

bool NumberField::wholeNumber(const QString& text, qlonglong& value) const
{
    const QString t = text.trimmed();
    // At most 18 digits: every such number fits a qlonglong, so a long one clamps rather
    // than failing to convert.
    const int digits = t.size() - ((t.startsWith('-') || t.startsWith('+')) ? 1 : 0);
    if (digits < 1 || digits > 18)
        return false;
    for (int i = 0; i < t.size(); ++i)
        if (!t[i].isDigit() && !(i == 0 && (t[i] == '-' || t[i] == '+')))
            return false;
    bool ok = false;
    value = t.toLongLong(&ok);
    return ok;
}

QValidator::State NumberField::validate(QString& input, int&) const
{
    const QString t = input.trimmed();
    // Empty text or a lone sign is kept as Intermediate so the user can keep typing; Qt does not
    // commit it.
    if (t.isEmpty() || t == "-" || t == "+")
        return QValidator::Intermediate;
    qlonglong value = 0;
    if (!wholeNumber(t, value))
        return QValidator::Invalid;
    // Outside the bounds is taken too: the value is clamped when it is read.
    return QValidator::Acceptable;
}

int NumberField::valueFromText(const QString& text) const
{
    qlonglong v = 0;
    if (!wholeNumber(text, v))
        return minimum();
    // Example: with bounds 0..65535, the text 99999 reads as 65535 and -5 reads as 0. Text that is
    // no number reads as the minimum, which is why Refusal exists.
    return static_cast<int>(std::clamp<qlonglong>(v, minimum(), maximum()));
}

int NumberField::Read() const
{
    return valueFromText(lineEdit()->text());
}

QString NumberField::Refusal() const
{
    qlonglong v = 0;
    const QString text = lineEdit()->text();
    // QSpinBox shows the special value's word at the minimum (for example Off for a port at 0), so
    // that word is not refused.
    if (wholeNumber(text, v) || (!specialValueText().isEmpty() && text == specialValueText()))
        return {};
    QString caption = accessibleName().trimmed();
    // Trailing colons are stripped so the message reads "Complexity: please enter…" rather than
    // showing a doubled colon.
    while (caption.endsWith(':'))
        caption = caption.chopped(1).trimmed();
    return QString("%1: please enter a whole number from %2 to %3.").arg(caption).arg(minimum()).arg(maximum());
}

bool NumberField::Accepts(QWidget* owner)
{
    const QString why = Refusal();
    if (why.isEmpty())
        return true;
    // critical shows a modal box. Afterwards the focus and selection let the user retype at once.
    QMessageBox::critical(owner, "Input error!", why);
    setFocus();
    selectAll();
    return false;
}

} // namespace orva::config::ui
