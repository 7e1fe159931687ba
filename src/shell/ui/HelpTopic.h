#pragma once
#include <QString>

#include <functional>

class QWidget;

namespace orva::shell::ui {

// The help pages live in the "help" folder beside the program, one HTML page per topic
// ("defaults.html", "mp3options.html", ...; an empty topic is the contents page), and open in
// the desktop's browser. Throws std::runtime_error("Unable to open help file <path>") when
// the page is missing or the desktop cannot open it.
void OpenHelpTopic(const QString& topic = QString());

// What every Help button and F1 does: opens the topic's page; a failure shows its message in
// an error box owned by the window.
void ShowHelpTopic(QWidget* owner, const QString& topic);

// F1 in that window opens the topic's page (the topic asked for when the key is pressed, for
// windows whose topic follows the page shown).
void AddHelpKey(QWidget* window, const QString& topic);
void AddHelpKey(QWidget* window, std::function<QString()> topic);

// Where a topic's page is: beside the program (or, installed, in ../share/orva/help), or
// $ORVA_HELP_DIR when set.
QString HelpPagePath(const QString& topic);

} // namespace orva::shell::ui
