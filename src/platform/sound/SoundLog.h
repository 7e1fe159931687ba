#pragma once
#include <functional>
#include <string>

namespace orva::platform {

// The sound layer sits below the program's event log, so it cannot write there itself. It
// reports through this hook instead; the program points it at the event log at startup. Until
// then (and after SetSoundLogger(nullptr)) lines go to stderr.
void SetSoundLogger(std::function<void(const std::string&)> logger);

// Writes one line through the hook. Callable from any thread, including the sound system's own.
void SoundLog(const std::string& line);

// Writes a line about the server itself (a connection given up on), which concerns the whole
// program and so is written even while the calling thread's own failures are kept quiet.
void SoundLogAlways(const std::string& line);

// While one lives, the lines the calling thread writes are dropped: for probes that ask
// again and again whether a server or device is back, whose failures are expected and
// would otherwise fill the log.
class QuietSoundLog {
public:
    QuietSoundLog();
    ~QuietSoundLog();
    QuietSoundLog(const QuietSoundLog&) = delete;
    QuietSoundLog& operator=(const QuietSoundLog&) = delete;

private:
    bool wasQuiet_;
};

} // namespace orva::platform
