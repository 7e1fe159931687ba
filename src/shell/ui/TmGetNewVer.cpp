/*
 * Checks for a newer release without blocking the window. Check sends an uncached GET for the
 * release description, readSome gathers the body and aborts once it passes
 * update::kMaxDescriptionBytes, and done judges whether the download is complete, releases the
 * reply and reports the outcome. A Check made while a reply is pending does nothing. FailureDlg
 * gates the failure box and DownloadDlg the address and new-version boxes; the up-to-date box
 * always shows.
 */
#include "shell/ui/TmGetNewVer.h"

#include "shell/UpdateCheck.h"
#include "shell/ui/ShellOpen.h"
#include "Version.h"

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWidget>

namespace orva::shell::ui {

namespace {
constexpr int kTransferTimeoutMs = 30000;

// The texts keep their CR LF line ends; a message box wants plain line breaks.
QString shown(const std::string& text)
{
    return QString::fromStdString(text).replace("\r\n", "\n");
}
} // namespace

TmGetNewVer::TmGetNewVer(QWidget* owner) : QObject(owner), owner_(owner), network_(new QNetworkAccessManager(this))
{
}

void TmGetNewVer::Check()
{
    if (reply_)
        return; // one check at a time
    body_.clear();
    // Reset for each check, so an oversized earlier body cannot mark this one.
    tooLarge_ = false;
    QNetworkRequest request{QUrl(URLCurrVerFile)};
    // Always from the server: a cached description would hide a new release.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    request.setHeader(QNetworkRequest::UserAgentHeader, "Check updates");
    // If no data moves for this long, the reply is aborted and finishes with an error.
    request.setTransferTimeout(kTransferTimeoutMs);
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &TmGetNewVer::readSome);
    connect(reply_, &QNetworkReply::finished, this, &TmGetNewVer::done);
}

void TmGetNewVer::readSome()
{
    if (!reply_)
        return;
    body_ += reply_->readAll();
    if (body_.size() > update::kMaxDescriptionBytes) {
        tooLarge_ = true;
        // abort makes the reply finish with an error, so done still runs and reports the download
        // as failed.
        reply_->abort();
    }
}

void TmGetNewVer::done()
{
    QNetworkReply* reply = reply_;
    if (!reply)
        return;
    // After a size abort the rest is left unread; tooLarge_ alone makes the result unclean.
    if (!tooLarge_)
        body_ += reply->readAll();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    std::optional<std::int64_t> announced;
    // Without a Content-Length header, announced stays empty and DownloadComplete has only the
    // clean flag and the byte count.
    if (length.isValid())
        announced = length.toLongLong();
    const bool clean = reply->error() == QNetworkReply::NoError && !tooLarge_;
    const bool downloaded = update::DownloadComplete(clean, announced, body_.size());
    // deleteLater, not delete, because done runs inside the reply's own finished signal.
    reply->deleteLater();
    reply_ = nullptr;
    // The result boxes are modal, so Finished is emitted only after the user has dismissed them.
    showResult(downloaded);
    emit Finished();
}

void TmGetNewVer::showResult(bool downloaded)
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
    // Unlike the other outcomes, up to date is reported whatever the two flags say.
    case update::Outcome::UpToDate: QMessageBox::information(owner_, "ORVA", shown(update::UpToDateText(own))); return;
    }
}

} // namespace orva::shell::ui
