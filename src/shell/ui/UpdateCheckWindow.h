#pragma once
#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QProgressDialog;
class QWidget;

namespace orva::shell::ui {

// "Check Updates...": fetches the maker's release description without blocking the window,
// compares its version with the program's and offers the download address in the desktop's
// browser, or says the program is up to date. While it runs (up to 30 s) a progress window
// with Cancel shows it; a check asked for while one runs says so and changes nothing.
class UpdateCheckWindow final : public QObject {
    Q_OBJECT
public:
    explicit UpdateCheckWindow(QWidget* owner);

    QString URLCurrVerFile;  // the release description's address
    QString SiteName;        // named in the "new version" question
    bool FailureDlg = true;  // report a failed download
    bool DownloadDlg = true; // show the result questions

    void Check();
    bool Running() const { return reply_ != nullptr; }

signals:
    // The check is over, whatever it found (for tests).
    void Finished();

private:
    void readSome();
    void done();
    void showProgress();
    void placeProgress();
    void showResult(bool downloaded);

    QWidget* owner_;
    QNetworkAccessManager* network_;
    QPointer<QNetworkReply> reply_;
    QByteArray body_;
    bool tooLarge_ = false;
    bool cancelled_ = false; // the user cancelled: no result to show
    QProgressDialog* progress_ = nullptr;
};

} // namespace orva::shell::ui
