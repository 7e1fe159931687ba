#pragma once
#include "platform/Clock.h"

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orva::shell::ui {

// "ORVA Log Browser": the daily log files of the logs folder, to open in the desktop's text
// viewer, print or delete.
class LogBrowser final : public QDialog {
    Q_OBJECT
public:
    // logsFolder: where the daily log files are kept.
    // clock: tells today's log; it outlives the window.
    LogBrowser(const std::string& logsFolder, const platform::Clock& clock, QWidget* parent = nullptr);

    QTreeWidget* Files() const { return files_; }

    void listLogFiles();
    void Addfile(const QString& name);
    void viewLog();      // view
    void printLog();     // print
    void deleteLog();    // delete
    void closeBrowser(); // close

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidgetItem* selectedItem() const;
    QString selectedPath() const;
    // View, Print and Delete act on the selected file: without one they are disabled.
    void updateButtons();
    bool readLog(const QString& path, QStringList& lines);

    QString logsFolder_;
    const platform::Clock& clock_;
    QTreeWidget* files_ = nullptr;
    QPushButton* view_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* delete_ = nullptr;
};

} // namespace orva::shell::ui
