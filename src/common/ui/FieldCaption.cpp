/*
 * Makes a field's buddy label, owned by the field's parent widget when it has one.
 */
#include "common/ui/FieldCaption.h"

#include <QLabel>

namespace orva::widgets {

QLabel* Caption(const QString& text, QWidget* field)
{
    auto* label = new QLabel(text, field->parentWidget());
    label->setBuddy(field);
    return label;
}

} // namespace orva::widgets
