/*
 * Thin wrappers that hand work to the desktop. A path becomes a file URL, an address is parsed as
 * given, and a program starts detached, outliving this process.
 */
#include "shell/ui/ShellOpen.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace orva::shell::ui {

bool OpenDocument(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool OpenAddress(const QString& url)
{
    return QDesktopServices::openUrl(QUrl(url));
}

bool StartProgram(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

} // namespace orva::shell::ui
