#pragma once
#include "support/TempDir.h"

#include <string>
#include <vector>

#include <sys/types.h>

namespace orva::test {

// A private PulseAudio server for a test, started through tools/test-sound-server.sh in a
// folder of its own: N clock-paced capture sources "mic0".."micN-1" (mic0 the default), fed by
// playing into the sinks "dev0".."devN-1", and the playback sink "out" (the default) whose
// monitor "out.monitor" records what is played on it. While it runs, PULSE_SERVER points this
// process at it; Stop (or the destructor) ends the server and its players and puts the
// variable back. Never touches the machine's own sound server. The server is PulseAudio, or
// PipeWire with its PulseAudio service when ORVA_TEST_SERVER=pipewire is in the environment.
class PulseServer {
public:
    // A cold server leaves its sinks at their default latency, as a freshly started server of a
    // user's would be: a recorder that connects waits up to two seconds for its first audio.
    enum class Sinks { Warm, Cold };
    explicit PulseServer(int sources = 2, Sinks sinks = Sinks::Warm);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    const std::string& Address() const { return address_; }
    pid_t Pid() const { return pid_; }
    const std::string& Folder() const { return dir_.path(); }
    // Every process the server runs now, the one clients talk to last (PipeWire runs four:
    // a session bus, the daemon, its session manager and its PulseAudio service).
    std::vector<pid_t> Processes() const;

    // Plays a sound file into source n, once or over and over, in the background.
    void Play(int source, const std::string& file, bool loop);
    // Ends the players started with Play.
    void StopPlayers();
    // Runs pactl against this server and returns its output; throws when pactl fails.
    std::string Pactl(const std::string& arguments) const;
    // Ends the server at once, as a crash would (its clients see the connection drop). On
    // PipeWire that is the PulseAudio service the clients talk to; PipeWire itself stays.
    void Kill();
    // Starts the server again after Kill, at the same address and with the same devices, as a
    // desktop restarts its sound server; players started before are gone. On PipeWire the
    // daemon and session manager that Kill left running end first, so all of it is new.
    void Restart();
    // Ends players and server; the destructor does this too.
    void Stop();

private:
    void restoreEnvironment();
    // Ends the server's processes and players through the script and collects them.
    void endServerProcesses();
    void reap(pid_t pid);

    TempDir dir_;
    std::string script_;
    std::string startArguments_;
    std::string address_;
    pid_t pid_ = -1;
    std::vector<pid_t> players_;
    bool running_ = false;
    bool hadServerVariable_ = false;
    std::string previousServerVariable_;
};

// True once the process has ended: it no longer exists, or it is a zombie its parent has not
// collected yet.
bool ProcessGone(pid_t pid);

// Writes a 16-bit stereo WAV file with sox: a sine of frequency Hz at the given peak amplitude
// (0..1) on each side (0 for silence on that side), seconds long.
void MakeToneWav(const std::string& path, int sampleRate, double seconds, int frequency, double leftAmplitude,
                 double rightAmplitude);

} // namespace orva::test
