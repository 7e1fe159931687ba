/*
 * Prints a list of text lines on a printer. The font is bound to the printer's resolution, and
 * PrintLayout turns the font height and page size into the margin, line step and lines per page.
 * WrapLines breaks long lines to the printable width, and pages are filled top to bottom until the
 * lines run out or the job is aborted.
 */
#include "shell/ui/PrintLines.h"

#include "shell/PrintLayout.h"
#include "shell/ui/WrapLines.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

namespace orva::shell::ui {

bool PrintLines(QPrinter& printer, const QStringList& text, const QFont& font, const QString& title)
{
    printer.setDocName(title);
    printer.setFullPage(true); // the margins are ours, measured from the paper's edge
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    QFont printFont(font);
    // A font with no point size, such as one sized in pixels, reports a non-positive pointSizeF
    // and prints at 9 points.
    printFont.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() : 9);
    // Rebinding the font to the printer makes its metrics printer pixels, not screen pixels, so
    // the layout and the wrapping below measure what is drawn.
    painter.setFont(QFont(printFont, &printer));
    const QFontMetrics metrics(painter.font(), &printer);
    const QRect page = printer.pageLayout().fullRectPixels(printer.resolution());
    const PrintLayout layout = PrintLayout::For(printer.resolution(), metrics.height(), page.height(), page.width());
    const QStringList lines = WrapLines(text, painter.font(), &printer, layout.lineWidth);
    int index = 0;
    const int count = static_cast<int>(lines.size());
    while (index < count && printer.printerState() != QPrinter::Aborted) {
        int y = layout.margin;
        for (int n = 0; n < layout.linesPerPage && index < count && printer.printerState() != QPrinter::Aborted; ++n) {
            // drawText places text on its baseline, so adding the ascent puts each line's top at
            // y.
            painter.drawText(layout.margin, y + metrics.ascent(), lines[index]);
            y += layout.lineStep;
            ++index;
            // Lets the event loop run between lines, so the window keeps responding while a long
            // job prints.
            QCoreApplication::processEvents();
        }
        // A new page starts only while lines remain, so no blank page follows the last line.
        if (index < count && printer.printerState() != QPrinter::Aborted)
            printer.newPage();
    }
    return painter.end();
}

} // namespace orva::shell::ui
