/*
 * Builds a small frameless window that stays on top, with a text label, an endless busy bar and a
 * Cancel button, placed over its owner. Both Cancel and Escape call onCancel, which the owner
 * sets; when it is unset, Cancel does nothing and Escape goes to QWidget's handler. ShowOver
 * resets the label each time it shows, and SetCount replaces it with a count.
 */
#include "browser/ui/ScanProgressWindow.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace orva::browser::ui {

ScanProgressWindow::ScanProgressWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setFixedSize(272, 63);
    setAccessibleName("Processing...");
    label_ = new QLabel("Processing...", this);
    label_->move(16, 8);
    label_->resize(180, 14);
    auto* bar = new QProgressBar(this);
    bar->setGeometry(16, 24, 180, 17);
    bar->setRange(0, 0); // marquee: no real progress
    bar->setTextVisible(false);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setGeometry(200, 20, 57, 25);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (onCancel)
            onCancel();
    });
}

void ScanProgressWindow::ShowOver(QWidget* owner)
{
    const QRect r = owner->frameGeometry();
    // Centres the window on the owner's frame: an owner at x=100 that is 600 wide gives 100 + 300
    // - 136 = 264.
    move(r.left() + r.width() / 2 - width() / 2, r.top() + r.height() / 2 - height() / 2);
    label_->setText("Processing...");
    show();
    raise();
}

void ScanProgressWindow::SetCount(std::size_t done, std::size_t total)
{
    label_->setText(QString("Processing... %1 / %2").arg(done).arg(total));
}

void ScanProgressWindow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && onCancel)
        onCancel();
    else
        QWidget::keyPressEvent(e);
}

} // namespace orva::browser::ui
