/*
 * Lays each line out with QTextLayout at width pixels, breaking at word boundaries or anywhere,
 * and returns the pieces in order; empty lines pass through unchanged.
 */
#include "shell/ui/WrapLines.h"

#include <QTextLayout>
#include <QTextOption>

namespace orva::shell::ui {

QStringList WrapLines(const QStringList& lines, const QFont& font, QPaintDevice* device, int width)
{
    QStringList out;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& line : lines) {
        if (line.isEmpty()) {
            out << line;
            continue;
        }
        QTextLayout layout(line, font, device);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine piece = layout.createLine(); piece.isValid(); piece = layout.createLine()) {
            // The width must be set first: only then does the piece know where its text ends.
            piece.setLineWidth(width);
            QString text = line.mid(piece.textStart(), piece.textLength());
            // Spaces are chopped only at a break, so "ab cd" gives "ab" then "cd"; spaces ending
            // the input line stay.
            while (text.endsWith(' ') && piece.textStart() + piece.textLength() < line.size())
                text.chop(1); // the break's space
            out << text;
        }
        layout.endLayout();
    }
    return out;
}

} // namespace orva::shell::ui
