/*
 * Builds the about dialog: title, description, version and maker labels, two link labels, and an
 * Ok button that accepts the dialog. Both links open their address through OpenAddress when
 * activated, and the help key leads to the contents page.
 */
#include "shell/ui/AboutWindow.h"

#include "shell/ui/HelpTopic.h"
#include "shell/ui/ShellOpen.h"
#include "Version.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orva::shell::ui {

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("About Quennick ORVA System");
    auto* title = new QLabel("<b>About Quennick ORVA System</b>", this);
    auto* description = new QLabel("ORVA - multi-channel audio logging recorder", this);
    auto* version = new QLabel(QString("Version: ") + platform::kVersionText, this);
    auto* maker = new QLabel("Quennick Software", this);
    auto* web = new QLabel(QString("Web-site: <a href=\"%1\">%1</a>").arg(kWebSite), this);
    auto* mail = new QLabel("E-Mail: <a href=\"mailto:support@quennick.com\">support@quennick.com</a>", this);
    for (QLabel* link : {web, mail}) {
        link->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // Activation goes to OpenAddress, with the clicked address as the label reports it.
        connect(link, &QLabel::linkActivated, this, [](const QString& url) { OpenAddress(url); });
    }
    auto* ok = new QPushButton("&Ok", this);
    // As the default button, Ok is pressed by Enter.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    for (QLabel* l : {title, description, version, maker, web, mail})
        layout->addWidget(l);
    layout->addLayout(buttons);
    // With the help key pressed in this dialog, the contents page opens, since the dialog has no
    // topic of its own.
    AddHelpKey(this, "contents.html");
}

} // namespace orva::shell::ui
