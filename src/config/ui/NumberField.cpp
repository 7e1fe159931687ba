#include "config/ui/NumberField.h"

#include <QLineEdit>

#include <algorithm>

namespace orva::config::ui {

NumberField::NumberField(const QString& accessibleName, int minimum, int maximum, QWidget* parent) : QSpinBox(parent)
{
    setAccessibleName(accessibleName);
    setRange(minimum, maximum);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
}

QValidator::State NumberField::validate(QString& input, int&) const
{
    const QString t = input.trimmed();
    if (t.isEmpty() || t == "-" || t == "+")
        return QValidator::Intermediate;
    for (int i = 0; i < t.size(); ++i)
        if (!t[i].isDigit() && !(i == 0 && (t[i] == '-' || t[i] == '+')) && t[i] != '.' && t[i] != ',')
            return QValidator::Invalid;
    return QValidator::Acceptable;
}

int NumberField::valueFromText(const QString& text) const
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return minimum();
    return static_cast<int>(std::clamp<qlonglong>(v, minimum(), maximum()));
}

int NumberField::Read() const
{
    return valueFromText(lineEdit()->text());
}

} // namespace orva::config::ui
