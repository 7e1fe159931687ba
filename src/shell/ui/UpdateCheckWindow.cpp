/*
 * Checks for a newer release without blocking the window, with a progress dialog the user can
 * cancel. Check either tells the user a check is already running, or sends an uncached GET for the
 * release description and shows the progress dialog beside the main window. readSome caps the body
 * at update::kMaxDescriptionBytes, and Cancel aborts the reply and sets cancelled_. done hides the
 * progress dialog, judges completeness, releases the reply and shows the outcome unless the check
 * was cancelled. reply_ is a QPointer, so it also reads as null once the reply object has been
 * deleted.
 */
#include "shell/ui/UpdateCheckWindow.h"

#include "shell/UpdateCheck.h"
#include "shell/ui/ShellOpen.h"
#include "Version.h"

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressDialog>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace orva::shell::ui {

namespace {
constexpr int kTransferTimeoutMs = 30000;

// The texts keep their CR LF line ends; a message box wants plain line breaks.
QString shown(const std::string& text)
{
    return QString::fromStdString(text).replace("\r\n", "\n");
}
} // namespace

UpdateCheckWindow::UpdateCheckWindow(QWidget* owner)
    : QObject(owner)
    , owner_(owner)
    , network_(new QNetworkAccessManager(this))
{
}

void UpdateCheckWindow::Check()
{
    if (reply_) {
        // One check at a time; a second click is told so rather than seeming to do nothing.
        auto* box = new QMessageBox(QMessageBox::Information, "ORVA",
                                    "The update check is already running; its answer comes when the site has replied.",
                                    QMessageBox::Ok, owner_);
        // The box frees itself when closed, and open shows it window-modal without waiting, so
        // Check returns at once.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    body_.clear();
    tooLarge_ = false;
    // Cleared, so a Cancel during the previous check does not suppress this result.
    cancelled_ = false;
    QNetworkRequest request{QUrl(URLCurrVerFile)};
    // Always from the server: a cached description would hide a new release.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    request.setHeader(QNetworkRequest::UserAgentHeader, "Check updates");
    request.setTransferTimeout(kTransferTimeoutMs);
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateCheckWindow::readSome);
    connect(reply_, &QNetworkReply::finished, this, &UpdateCheckWindow::done);
    // The dialog is shown only after the request exists, so Cancel always has a reply to abort.
    showProgress();
}

void UpdateCheckWindow::showProgress()
{
    // The dialog is created once and reused; connecting canceled only here keeps later checks from
    // connecting it twice.
    if (!progress_) {
        // Not modal: the window goes on working, and a second click can be answered.
        progress_ = new QProgressDialog("Checking for updates at " + SiteName + "...", "Cancel", 0, 0, owner_);
        progress_->setWindowTitle("ORVA");
        progress_->setAccessibleName("Checking for updates");
        progress_->setWindowModality(Qt::NonModal);
        // Auto reset and auto close are off because the busy range never reaches a maximum; done
        // hides the dialog itself.
        progress_->setAutoReset(false);
        progress_->setAutoClose(false);
        connect(progress_, &QProgressDialog::canceled, this, [this] {
            cancelled_ = true;
            // The abort still finishes the reply, so done hides the dialog and, seeing cancelled_,
            // shows nothing.
            if (reply_)
                reply_->abort();
        });
    }
    // A minimum duration of 0 shows the dialog at once rather than after a delay.
    progress_->setMinimumDuration(0);
    progress_->adjustSize();
    // Placed after adjustSize, so the frame size used for placement is current.
    placeProgress();
    progress_->show();
    progress_->raise();
}

// Below the main window where the screen has room, otherwise above it: never over its menus,
// which stay in reach while the check runs.
void UpdateCheckWindow::placeProgress()
{
    if (!owner_ || !owner_->screen())
        return;
    const QRect room = owner_->screen()->availableGeometry();
    const QRect frame = owner_->frameGeometry();
    const QSize size = progress_->frameGeometry().size();
    // Example: screen area 0 to 1079 high, window frame bottom 1000, dialog 120 high. y starts at
    // 1001, but 1001 + 120 exceeds 1080, so the dialog goes above the window at frame.top() - 120,
    // never higher than the screen top.
    int y = frame.bottom() + 1;
    if (y + size.height() > room.bottom() + 1)
        y = std::max(room.top(), frame.top() - size.height());
    // x follows the window's left edge, pulled back so the dialog's right edge stays on screen.
    // With a screen from 0 to 1919 and a dialog 400 wide, x is at most 1520; the inner max keeps
    // the range valid for a dialog wider than the screen.
    const int x = std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() + 1 - size.width()));
    progress_->move(x, y);
}

void UpdateCheckWindow::readSome()
{
    // Ignores a readyRead that arrives after done has cleared reply_.
    if (!reply_)
        return;
    body_ += reply_->readAll();
    if (body_.size() > update::kMaxDescriptionBytes) {
        tooLarge_ = true;
        reply_->abort();
    }
}

void UpdateCheckWindow::done()
{
    // The local copy stays usable after reply_ is cleared below, before the result boxes open, so
    // Running() reads false while they show.
    QNetworkReply* reply = reply_;
    if (!reply)
        return;
    if (!tooLarge_)
        body_ += reply->readAll();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    std::optional<std::int64_t> announced;
    if (length.isValid())
        announced = length.toLongLong();
    const bool clean = reply->error() == QNetworkReply::NoError && !tooLarge_;
    // DownloadComplete compares the clean flag and the announced length with the bytes held; with
    // no header, announced is empty.
    const bool downloaded = update::DownloadComplete(clean, announced, body_.size());
    reply->deleteLater();
    reply_ = nullptr;
    // Hidden, not deleted, so the next check reuses it.
    if (progress_)
        progress_->hide();
    // A cancelled check reports nothing, not even the failure its own abort caused.
    if (!cancelled_)
        showResult(downloaded);
    // Emitted for cancelled checks too, after any modal result box has closed.
    emit Finished();
}

void UpdateCheckWindow::showResult(bool downloaded)
{
    const std::string own = platform::kVersionText;
    const update::Result r =
        update::Evaluate(downloaded, std::string(body_.constData(), static_cast<size_t>(body_.size())), own);
    switch (r.outcome) {
    case update::Outcome::Failed:
    case update::Outcome::Unreadable:
        if (FailureDlg)
            QMessageBox::warning(owner_, "ORVA", shown(update::DownloadFailedText(URLCurrVerFile.toStdString())));
        return;
    case update::Outcome::RefusedAddress:
        if (DownloadDlg)
            QMessageBox::warning(owner_, "ORVA", shown(update::RefusedAddressText(r.downloadUrl)));
        return;
    case update::Outcome::NewVersion:
        if (DownloadDlg && QMessageBox::question(
                               owner_, "ORVA", shown(update::NewVersionQuestion(r.newVersion, SiteName.toStdString())),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            OpenAddress(QString::fromStdString(r.downloadUrl));
        return;
    // Up to date is reported whatever FailureDlg and DownloadDlg say.
    case update::Outcome::UpToDate: QMessageBox::information(owner_, "ORVA", shown(update::UpToDateText(own))); return;
    }
}

} // namespace orva::shell::ui
