/*
 * Finds a help page on disk and asks the desktop to open it. HelpPagePath builds the path, and
 * OpenHelpTopic reports a missing or unopenable page by throwing. ShowHelpTopic turns that
 * exception into an error box, and AddHelpKey routes F1 in a window to ShowHelpTopic.
 */
#include "shell/ui/HelpTopic.h"

#include "shell/ui/ShellOpen.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QShortcut>

#include <stdexcept>

namespace orva::shell::ui {

QString HelpPagePath(const QString& topic)
{
    QString folder = qEnvironmentVariable("ORVA_HELP_DIR");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath() + "/help";
    // An installed program (bin/orva) finds its pages in share/orva/help of the same prefix.
    if (!QFileInfo(folder).isDir() && QFileInfo(QCoreApplication::applicationDirPath() + "/../share/orva/help").isDir())
        folder = QCoreApplication::applicationDirPath() + "/../share/orva/help";
    // An empty topic gives contents.html; otherwise the topic is appended as given, so "logs.html"
    // becomes <folder>/logs.html.
    return folder + "/" + (topic.isEmpty() ? QString("contents.html") : topic);
}

void OpenHelpTopic(const QString& topic)
{
    const QString path = HelpPagePath(topic);
    // The existence check runs first, so a missing page fails without asking the desktop; both
    // failures give the same message.
    if (!QFileInfo(path).isFile() || !OpenDocument(path))
        throw std::runtime_error("Unable to open help file " + path.toStdString());
}

void ShowHelpTopic(QWidget* owner, const QString& topic)
{
    try {
        OpenHelpTopic(topic);
    } catch (const std::exception& e) {
        QMessageBox::critical(owner, "ORVA", QString::fromStdString(e.what()));
    }
}

void AddHelpKey(QWidget* window, std::function<QString()> topic)
{
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), window);
    QObject::connect(key, &QShortcut::activated, window,
                     [window, topic = std::move(topic)] { ShowHelpTopic(window, topic()); });
}

void AddHelpKey(QWidget* window, const QString& topic)
{
    AddHelpKey(window, [topic] { return topic; });
}

} // namespace orva::shell::ui
