#include "shell/ui/HelpTopic.h"

#include "shell/ui/ShellOpen.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <stdexcept>

namespace orva::shell::ui {

QString HelpPagePath(const QString& topic)
{
    QString folder = qEnvironmentVariable("ORVA_HELP_DIR");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath() + "/help";
    return folder + "/" + (topic.isEmpty() ? QString("contents.html") : topic);
}

void OpenHelpTopic(const QString& topic)
{
    const QString path = HelpPagePath(topic);
    if (!QFileInfo(path).isFile() || !OpenDocument(path))
        throw std::runtime_error("Unable to open help file " + path.toStdString());
}

} // namespace orva::shell::ui
