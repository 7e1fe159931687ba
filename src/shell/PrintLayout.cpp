/*
 * Derives the margin, line step, lines per page and line width from the printer's metrics, and
 * counts pages by rounding up.
 */
#include "shell/PrintLayout.h"

#include <cstdlib>

namespace orva::shell {

PrintLayout PrintLayout::For(int pixelsPerInch, int fontHeight, int pageHeight, int pageWidth)
{
    PrintLayout l;
    l.margin = pixelsPerInch / 2;
    // The sign of the font height is dropped; only its size sets the step, so -20 and 20 both give
    // a step of 30.
    const int lineHeight = std::abs(fontHeight);
    l.lineStep = lineHeight + lineHeight / 2;
    if (l.lineStep <= 0)
        l.lineStep = 1;
    l.linesPerPage = (pageHeight - l.margin) / l.lineStep;
    if (l.linesPerPage < 1)
        l.linesPerPage = 1;
    l.lineWidth = pageWidth - 2 * l.margin;
    if (l.lineWidth < 1)
        l.lineWidth = 1;
    return l;
}

int PrintLayout::PageCount(int lineCount) const
{
    if (lineCount <= 0)
        return 0;
    // Ceiling division: 130 lines at 50 per page gives (130 + 49) / 50 = 3 pages.
    return (lineCount + linesPerPage - 1) / linesPerPage;
}

} // namespace orva::shell
