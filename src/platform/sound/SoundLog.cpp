/*
 * Sends sound-layer log lines to a replaceable hook, or to stderr when no hook is set. A
 * per-thread flag, set by a QuietSoundLog for its lifetime, drops a thread's ordinary lines.
 */
#include "platform/sound/SoundLog.h"

#include <cstdio>
#include <mutex>

namespace orva::platform {

namespace {

// Function-local statics are built on first use, so logging works even during static
// initialisation.
std::mutex& loggerMutex()
{
    static std::mutex m;
    return m;
}

std::function<void(const std::string&)>& logger()
{
    static std::function<void(const std::string&)> l;
    return l;
}

thread_local bool quiet = false;

} // namespace

// Saving the previous flag lets these objects nest: an inner one's destructor restores quiet
// rather than clearing it.
QuietSoundLog::QuietSoundLog() : wasQuiet_(quiet)
{
    quiet = true;
}

QuietSoundLog::~QuietSoundLog()
{
    quiet = wasQuiet_;
}

void SetSoundLogger(std::function<void(const std::string&)> newLogger)
{
    std::lock_guard lock(loggerMutex());
    logger() = std::move(newLogger);
}

void SoundLog(const std::string& line)
{
    if (!quiet)
        SoundLogAlways(line);
}

void SoundLogAlways(const std::string& line)
{
    // Held while the line is written, so a logger being replaced is never called half-destroyed.
    std::lock_guard lock(loggerMutex());
    if (logger())
        logger()(line);
    else
        std::fprintf(stderr, "ORVA sound: %s\n", line.c_str());
}

} // namespace orva::platform
