#pragma once
#include <QString>

class QLabel;
class QWidget;

namespace orva::widgets {

// The visible caption of a field: Alt and the letter after "&" moves the focus to the field,
// and screen readers read the caption as the field's label. The caption is made beside the
// field (same parent), where the accessibility layer looks for a field's label.
QLabel* Caption(const QString& text, QWidget* field);

} // namespace orva::widgets
