#include "config/ui/ShellDialogs.h"

#include "shell/ui/ShellOpen.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace orva::config::ui {

std::function<QString(QWidget*, const QString&)> BrowseForFolder = [](QWidget* owner, const QString& initial) {
    return QFileDialog::getExistingDirectory(owner, "Browse...", initial,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
};

void OpenHelpTopic(QWidget* owner, const QString& topic)
{
    const QString file = QCoreApplication::applicationDirPath() + "/orva.chm";
    // The desktop opens the help file as a document; a page inside it cannot be named that
    // way, so the file opens at its start whatever the topic.
    Q_UNUSED(topic);
    if (!QFileInfo::exists(file) || !shell::ui::OpenDocument(file))
        QMessageBox::critical(owner, "ORVA", QString("Unable to open help file %1").arg(file));
}

} // namespace orva::config::ui
