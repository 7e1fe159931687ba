#pragma once

namespace orva::shell {

// Where the lines of a printed text go on the page: half an inch of margin at the left and
// the top, one and a half line heights from one line to the next, and lines no wider than the
// page less half an inch on either side (longer ones are wrapped onto the next lines).
struct PrintLayout {
    int margin = 0;       // left and top, in printer pixels
    int lineStep = 0;     // from one line's top to the next
    int linesPerPage = 1; // at least one: a font too large for the page still prints every line
    int lineWidth = 1;    // at least one: a page narrower than its margins still prints every character

    static PrintLayout For(int pixelsPerInch, int fontHeight, int pageHeight, int pageWidth);

    // Pages needed for a text of lineCount lines (0 lines: no page).
    int PageCount(int lineCount) const;
};

} // namespace orva::shell
