#include "shell/ui/FaultNotice.h"

#include <QApplication>
#include <QMessageBox>
#include <QWindow>

#include <algorithm>

namespace orva::shell::ui {

FaultNotice::FaultNotice(QObject* parent) : QObject(parent)
{
}

FaultNotice::~FaultNotice()
{
    delete box_; // a window of its own, without a parent to take it
}

bool FaultNotice::IsOpen() const
{
    return box_ && box_->isVisible();
}

void FaultNotice::Add(const QString& caption, const QString& text)
{
    auto same = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& f) { return f.text == text; });
    Fault fault = same == faults_.end() ? Fault{text, 0} : *same;
    if (same != faults_.end())
        faults_.erase(same);
    ++fault.times;
    faults_.push_back(fault);
    ++count_;
    if (!box_) {
        box_ = new QMessageBox(QMessageBox::Critical, caption, QString(), QMessageBox::Ok);
        box_->setModal(false);
        connect(box_, &QDialog::finished, this, &FaultNotice::closed);
    }
    box_->setWindowTitle(caption);
    box_->setText(this->text());
    showAboveModalWindow();
}

QString FaultNotice::text() const
{
    if (count_ == 1)
        return faults_.back().text;
    QString text = QString("%1 errors; each one is also in the log.\n").arg(count_);
    const std::size_t first = faults_.size() > kShownFaults ? faults_.size() - kShownFaults : 0;
    if (first > 0)
        text += QString("\n(%1 earlier ones)").arg(first);
    for (std::size_t i = first; i < faults_.size(); ++i) {
        text += "\n" + faults_[i].text;
        if (faults_[i].times > 1)
            text += QString(" (%1 times)").arg(faults_[i].times);
    }
    return text;
}

// A modal window (the control panel) blocks every window but those above it: the notice is
// shown again as that window's own, so it can be read and closed without closing the other.
void FaultNotice::showAboveModalWindow()
{
    QWidget* modal = QApplication::activeModalWidget();
    QWindow* above = modal && modal != box_ ? modal->windowHandle() : nullptr;
    box_->winId();
    if (above && box_->windowHandle()->transientParent() != above) {
        box_->hide();
        box_->windowHandle()->setTransientParent(above);
    }
    box_->show();
    box_->raise();
}

void FaultNotice::closed()
{
    // Gone, not hidden: the next fault opens a new notice.
    if (box_)
        box_->deleteLater();
    box_ = nullptr;
    faults_.clear();
    count_ = 0;
    emit Closed();
}

} // namespace orva::shell::ui
