#pragma once
#include <QString>

#include <string>

namespace orva::widgets {

// The date edits' display format for a strftime date pattern, so that a date typed or picked
// reads like the dates the lists and the log show ("%d.%m.%Y" gives "dd.MM.yyyy"). A pattern
// with a conversion a date edit cannot show gives "yyyy-MM-dd".
QString DateDisplayFormat(const std::string& strftimePattern);

// The same for the log's short date (common::ShortDateFormat).
QString ShortDateDisplayFormat();

} // namespace orva::widgets
