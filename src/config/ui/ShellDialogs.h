#pragma once
#include <QString>

#include <functional>

class QWidget;

namespace orva::config::ui {

// The folder chooser of the settings windows: starts at initial, returns the chosen folder
// or an empty text. Replaceable, so that window tests can answer it.
extern std::function<QString(QWidget* owner, const QString& initial)> BrowseForFolder;

} // namespace orva::config::ui
