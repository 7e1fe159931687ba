/*
 * Draws the two meter images once: each is a segmented bar on a near-black background, and the two
 * differ only in the colors of their top-to-bottom gradient.
 */
#include "shell/ui/MeterImages.h"

#include <QPainter>

namespace orva::shell::ui {

namespace {
// Segmented bar: 2-pixel segments with a 1-pixel gap, like a hardware meter.
QImage bar(QColor dark, QColor light)
{
    QImage img(MeterImages::kWidth, MeterImages::kHeight, QImage::Format_RGB32);
    img.fill(QColor(32, 32, 32));
    QPainter p(&img);
    // Segments start at x = 1, 4, 7 … 127, so with kWidth 130 the last one covers columns 127 and
    // 128, and column 129 stays background.
    for (int x = 1; x < MeterImages::kWidth - 1; x += 3) {
        QLinearGradient g(0, 2, 0, MeterImages::kHeight - 2);
        g.setColorAt(0, light);
        g.setColorAt(1, dark);
        p.fillRect(x, 2, 2, MeterImages::kHeight - 4, g);
    }
    return img;
}
} // namespace

MeterImages MeterImages::Make()
{
    MeterImages m;
    m.gray = bar(QColor(70, 70, 70), QColor(110, 110, 110));
    m.green = bar(QColor(0, 140, 0), QColor(120, 255, 120));
    return m;
}

} // namespace orva::shell::ui
