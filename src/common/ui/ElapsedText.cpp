/*
 * Formats a millisecond count as h:mm:ss or m:ss.
 */
#include "common/ui/ElapsedText.h"

#include <algorithm>

namespace orva::widgets {

QString ElapsedText(std::int64_t ms)
{
    const std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
    const std::int64_t h = seconds / 3600;
    // Minutes are padded to two digits only after hours: 3725000 ms gives 1:02:05, and 65000 ms
    // gives 1:05.
    const QString minutesAndSeconds =
        QString("%1:%2").arg(seconds / 60 % 60, h > 0 ? 2 : 1, 10, QChar('0')).arg(seconds % 60, 2, 10, QChar('0'));
    return h > 0 ? QString::number(h) + ":" + minutesAndSeconds : minutesAndSeconds;
}

} // namespace orva::widgets
