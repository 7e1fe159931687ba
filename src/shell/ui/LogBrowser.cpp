/*
 * A dialog that lists the log files of one folder and lets the user view, print or delete the
 * selected one. The list is rebuilt from disk each time the dialog is shown. View, Print and
 * Delete each build the file path from the single selected row's text joined to the folder, and
 * they are enabled only while a row is selected. Listing and reading failures are caught and shown
 * in error boxes instead of propagating. Delete runs from its button or from the Delete key on the
 * list, and afterwards it selects a neighbouring row so that repeated deletes move down the list.
 */
#include "shell/ui/LogBrowser.h"

#include "common/EventLog.h"
#include "common/ui/ConfirmAction.h"
#include "platform/Clock.h"
#include "shell/LogFiles.h"
#include "shell/ui/LogTextWindow.h"
#include "shell/ui/PrintLines.h"
#include "shell/ui/HelpTopic.h"
#include "shell/ui/ShellOpen.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace orva::shell::ui {

namespace {

// The printer for a log: the default printer, or a PDF file where ORVA_PRINT_PDF names one
// (tests, and machines without a printer that want a file). False when there is none and the
// user cancelled the print dialog.
bool choosePrinter(QPrinter& printer, QWidget* parent)
{
    // A non-empty variable takes precedence over any printer: output goes to that PDF file and no
    // dialog is shown.
    const QString pdf = qEnvironmentVariable("ORVA_PRINT_PDF");
    if (!pdf.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    }
    // A default printer is used as it stands, without showing the dialog.
    if (!QPrinterInfo::defaultPrinter().isNull())
        return true;
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

LogBrowser::LogBrowser(const std::string& logsFolder, const platform::Clock& clock, QWidget* parent)
    : QDialog(parent)
    , logsFolder_(QString::fromStdString(logsFolder))
    , clock_(clock)
{
    setWindowTitle("ORVA Log Browser");
    auto* caption = new QLabel("<b>ORVA Log Browser</b>", this);
    auto* subtitle = new QLabel("View, print or delete daily log files", this);
    files_ = new QTreeWidget(this);
    files_->setAccessibleName("Log files");
    files_->setColumnCount(1);
    files_->setHeaderLabels({"Year - Month - Day"});
    files_->setRootIsDecorated(false);
    files_->setSelectionBehavior(QAbstractItemView::SelectRows);
    files_->setSelectionMode(QAbstractItemView::SingleSelection);
    files_->header()->setStretchLastSection(true); // the column follows the list's width
    // The filter lets the Delete key pressed on the list run deleteLog (see eventFilter).
    files_->installEventFilter(this);
    connect(files_, &QTreeWidget::itemDoubleClicked, this, [this] { viewLog(); });

    auto* view = view_ = new QPushButton("&View", this);
    auto* print = print_ = new QPushButton("&Print", this);
    auto* del = delete_ = new QPushButton("&Delete", this);
    auto* close = new QPushButton("&Close", this);
    // Queued: Delete asks first, and the question must not run inside the press of an
    // accessibility tool (it would wait for as long as the question stays open).
    connect(view, &QPushButton::clicked, this, &LogBrowser::viewLog, Qt::QueuedConnection);
    connect(print, &QPushButton::clicked, this, &LogBrowser::printLog);
    connect(del, &QPushButton::clicked, this, &LogBrowser::deleteLog, Qt::QueuedConnection);
    connect(close, &QPushButton::clicked, this, &LogBrowser::closeBrowser);
    connect(files_, &QTreeWidget::itemSelectionChanged, this, &LogBrowser::updateButtons);
    // No rows exist yet, so the three buttons start disabled.
    updateButtons();

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {view, print, del})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* body = new QHBoxLayout;
    body->addWidget(files_, 1);
    body->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(subtitle);
    layout->addLayout(body);
    resize(420, 320);
    AddHelpKey(this, "logs.html");
}

void LogBrowser::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Listing on each show, rather than once in the constructor, picks up files written or removed
    // since the last opening.
    listLogFiles();
}

void LogBrowser::listLogFiles()
{
    // The list is cleared before reading, so a failed listing leaves it empty.
    files_->clear();
    std::vector<std::string> names;
    try {
        names = ListLogFiles(logsFolder_.toStdString());
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "ORVA", QString::fromStdString(e.what()));
        return;
    }
    for (const std::string& name : names)
        Addfile(QString::fromStdString(name));
    updateButtons();
}

void LogBrowser::updateButtons()
{
    const bool chosen = selectedItem() != nullptr;
    for (QPushButton* b : {view_, print_, delete_})
        b->setEnabled(chosen);
}

void LogBrowser::Addfile(const QString& name)
{
    // The new row is owned by the tree; its text is the bare file name, which selectedPath joins
    // to the folder.
    new QTreeWidgetItem(files_, QStringList{name});
}

QTreeWidgetItem* LogBrowser::selectedItem() const
{
    const QList<QTreeWidgetItem*> selected = files_->selectedItems();
    // Single selection means at most one item, so the first item is the choice.
    return selected.isEmpty() ? nullptr : selected.first();
}

QString LogBrowser::selectedPath() const
{
    const QTreeWidgetItem* item = selectedItem();
    // For a row "a.log" this gives "<folder>/a.log". With no selection it returns an empty string,
    // and every action treats that as "do nothing".
    return item ? logsFolder_ + "/" + item->text(0) : QString();
}

// The log's lines, or false after telling the user why they could not be read.
bool LogBrowser::readLog(const QString& path, QStringList& lines)
{
    try {
        // ReadLogLines returns the whole file before any line is appended, so a failure leaves
        // lines untouched.
        for (const std::string& line : ReadLogLines(path.toStdString()))
            lines << QString::fromStdString(line);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "ORVA", QString::fromStdString(e.what()));
        return false;
    }
    return true;
}

void LogBrowser::viewLog()
{
    const QString path = selectedPath();
    // The desktop's own viewer is tried first; only when it fails is the file read and shown here.
    if (path.isEmpty() || OpenDocument(path))
        return;
    // No program opens text files here: the log is shown in a window of its own.
    QStringList lines;
    if (!readLog(path, lines))
        return;
    // The window deletes itself when closed, so it is not kept here.
    auto* window = new LogTextWindow(selectedItem()->text(0), lines, this);
    window->show();
}

void LogBrowser::printLog()
{
    const QString path = selectedPath();
    if (path.isEmpty())
        return;
    QStringList lines;
    // The log is read before the printer is chosen, so an unreadable log never brings up the print
    // dialog.
    if (!readLog(path, lines))
        return;
    QPrinter printer;
    if (!choosePrinter(printer, this))
        return;
    if (!PrintLines(printer, lines, font(), selectedItem()->text(0)))
        QMessageBox::warning(this, "ORVA", "The log could not be printed.");
}

void LogBrowser::deleteLog()
{
    const QString path = selectedPath();
    if (path.isEmpty())
        return;
    const QString name = selectedItem()->text(0);
    // Today's file name is the clock's date text plus ".log"; a match adds the warning that
    // today's lines are lost.
    const bool today = name.toStdString() == common::LogDateText(clock_.Now()) + ".log";
    QString question = "Delete the log file " + name + "?";
    if (today)
        question += "\n\nIt is today's log: the lines logged so far today are lost; the next lines start it again.";
    // If the selected path is no longer the one asked about once the question closes, nothing is
    // deleted.
    if (!widgets::ConfirmAction(this, question, "&Delete") || selectedPath() != path)
        return;
    QFile file(path);
    if (!file.remove()) {
        // The row stays: it would come back at the next opening anyway, and the user must
        // know the file is still there.
        QMessageBox::warning(this, "ORVA", "Could not delete " + path + ": " + file.errorString());
        return;
    }
    common::WriteLog("Log file deleted: " + name.toStdString());
    // The row is found again from the selection, which the check above showed still names this
    // file.
    const int row = files_->indexOfTopLevelItem(selectedItem());
    delete files_->takeTopLevelItem(row);
    const int count = files_->topLevelItemCount();
    if (count > 0) {
        // Selects the row that moved into the deleted one's place, or the last row if the deleted
        // one was last. With three rows, deleting row 2 leaves a count of 2 and selects row 1;
        // deleting row 0 selects the new row 0.
        QTreeWidgetItem* next = files_->topLevelItem(row < count ? row : count - 1);
        files_->setCurrentItem(next);
        next->setSelected(true);
    }
}

void LogBrowser::closeBrowser()
{
    // Accepting ends the dialog, so exec returns to its caller.
    accept();
}

bool LogBrowser::eventFilter(QObject* watched, QEvent* event)
{
    // Only Delete pressed on the list is taken. It runs deleteLog directly and is consumed so the
    // list does not also handle it; every other event goes to the base filter.
    if (watched == files_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        deleteLog();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orva::shell::ui
