#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

namespace orva::test {

// Answers the next question box as a user would: once it is open, clicks the button with
// this caption ("&Stop All", "Cancel") and keeps the text it asked, for the test to check.
class AnswerQuestion {
public:
    explicit AnswerQuestion(QString button) : button_(std::move(button))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(10);
    }

    // The text of the question answered; empty while none was.
    const QString& Asked() const { return asked_; }

private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button_) {
                asked_ = box->text();
                timer_.stop();
                b->click();
                return;
            }
    }

    QString button_;
    QString asked_;
    QTimer timer_;
};

} // namespace orva::test
