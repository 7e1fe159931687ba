/*
 * Paints the SpectrumView's current picture on each repaint, and on a mouse press steps the view
 * to its next mode and asks for a repaint so the new mode shows.
 */
#include "browser/ui/SpectrumWidget.h"

#include "browser/spectrum/SpectrumView.h"

#include <QImage>
#include <QPainter>

namespace orva::browser::ui {

SpectrumWidget::SpectrumWidget(SpectrumView& display, QWidget* parent) : QWidget(parent), display_(display)
{
    setFixedSize(SpectrumView::W, SpectrumView::H);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName("Spectrum");
}

void SpectrumWidget::paintEvent(QPaintEvent*)
{
    const Picture& pic = display_.Output();
    // Wraps the picture's pixels without copying them, as packed RGB rows that lie Stride bytes
    // apart.
    const QImage image(pic.Data(), pic.Width(), pic.Height(), pic.Stride(), QImage::Format_RGB888);
    QPainter painter(this);
    painter.drawImage(rect(), image);
}

void SpectrumWidget::mousePressEvent(QMouseEvent*)
{
    display_.NextMode();
    update();
}

} // namespace orva::browser::ui
