/*
 * Moves an unusable file aside under a dated name that no existing file has, reading the date from
 * the event sink's clock.
 */
#include "common/KeepBadFile.h"

#include "common/EventLog.h"
#include "common/EventSink.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <unistd.h>

namespace orva::common {

std::string KeepBadFile(const std::string& path)
{
    const std::string stem = path + ".bad-" + LogDateText(Sink().LogClock().Now());
    std::string kept = stem;
    // Counting starts at 2, so the first clash gives stem + "-2". F_OK only tests whether the name
    // exists.
    for (int n = 2; ::access(kept.c_str(), F_OK) == 0; ++n)
        kept = stem + "-" + std::to_string(n);
    if (std::rename(path.c_str(), kept.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot rename " + path + " to " + kept);
    return kept;
}

} // namespace orva::common
