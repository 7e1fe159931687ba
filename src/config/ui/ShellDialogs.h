#pragma once
#include <QString>

#include <functional>

class QWidget;

namespace orva::config::ui {

// The folder chooser of the settings windows: starts at initial, returns the chosen folder
// or an empty text. Replaceable, so that window tests can answer it.
extern std::function<QString(QWidget* owner, const QString& initial)> BrowseForFolder;

// Opens the help file "orva.chm" of the program's folder at a topic; a missing file or a
// desktop that cannot open it shows "Unable to open help file %s".
void OpenHelpTopic(QWidget* owner, const QString& topic);

} // namespace orva::config::ui
