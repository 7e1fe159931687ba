/*
 * Bridges the core's UiBridge calls to the Qt main thread for TMainForm, registering itself with
 * SetUi while it lives. Statuses the coalescer rejects are dropped; the remaining statuses and
 * every log line are queued onto the window's handlers. Each error opens its own non-modal message
 * box. RunOnMainAndWait hands work to the main thread and blocks the caller until it has run.
 */
#include "shell/ui/QtUiBridge.h"

#include "shell/ui/TMainForm.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

#include <system_error>

namespace orva::shell::ui {

QtUiBridge::QtUiBridge(TMainForm* window) : window_(window) { SetUi(this); }

QtUiBridge::~QtUiBridge() { SetUi(nullptr); }

void QtUiBridge::PostStatus(int channel, int status)
{
    if (!statuses_.Changed(channel, status))
        return;
    QMetaObject::invokeMethod(
        window_, [w = window_, channel, status] { w->WMdrawstatus(channel, status); }, Qt::QueuedConnection);
}

void QtUiBridge::PostLog(LogLine line)
{
    const bool posted = QMetaObject::invokeMethod(
        window_, [w = window_, line = std::move(line)] { w->WMLogging(line); }, Qt::QueuedConnection);
    // A false return means the call could not be queued, and the throw reports the line as lost.
    if (!posted)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "The log line could not be posted to the main window");
}

void QtUiBridge::ShowError(const std::string& caption, const std::string& text)
{
    QMetaObject::invokeMethod(
        this,
        [caption, text] {
            auto* box = new QMessageBox(QMessageBox::Critical, QString::fromStdString(caption),
                                        QString::fromStdString(text), QMessageBox::Ok);
            // The box is allocated per error and frees itself when closed; being non-modal,
            // several can stand open at once.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setModal(false);
            box->show();
        },
        Qt::QueuedConnection);
}

void QtUiBridge::Post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void QtUiBridge::RunOnMainAndWait(std::function<void()> fn)
{
    // A BlockingQueuedConnection to the caller's own thread would deadlock, so on the main thread
    // the function runs inline.
    if (QThread::currentThread() == thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(fn), Qt::BlockingQueuedConnection);
}

} // namespace orva::shell::ui
