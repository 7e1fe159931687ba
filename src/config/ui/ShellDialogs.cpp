/*
 * The default folder chooser is Qt's own non-native directory dialog, titled Browse… and showing
 * only folders; a cancelled dialog gives an empty string.
 */
#include "config/ui/ShellDialogs.h"

#include <QFileDialog>

namespace orva::config::ui {

std::function<QString(QWidget*, const QString&)> BrowseForFolder = [](QWidget* owner, const QString& initial) {
    return QFileDialog::getExistingDirectory(owner, "Browse...", initial,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
};

} // namespace orva::config::ui
