#pragma once
#include <QFont>
#include <QStringList>

class QPaintDevice;

namespace orva::shell::ui {

// The lines broken so that none is wider than width pixels of the font on the device: at the
// spaces between words where it can, anywhere in a word longer than the width. No character
// is lost; the space a line is broken at is not carried to the next line's start.
QStringList WrapLines(const QStringList& lines, const QFont& font, QPaintDevice* device, int width);

} // namespace orva::shell::ui
