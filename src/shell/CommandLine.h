#pragma once
#include <string>
#include <vector>

namespace orva::shell {

// What the command line of orva or orvad asks for, read with getopt_long: the options keep
// their spelling (--from ISO and --from=ISO alike), and a line that cannot be taken as given
// (an unknown option, a value missing, or an option where a value should be) is refused with one
// line saying why, never started with a wrong value. Qt's own one-dash options (-platform
// offscreen, -style fusion, -reverse...) pass by untouched for the windows.
class CommandLine {
public:
    enum class Program { Recorder, Service }; // orva, orvad
    enum class Action { Windows, Headless, ListRecordings, ListArchive, WebUrl, Help, Version, Refused };

    // arguments: argv without the program's name. Reads getopt's process-wide state: call from
    // one thread only, before any other thread starts.
    static CommandLine Read(Program program, const std::vector<std::string>& arguments);
    static CommandLine Read(Program program, int argc, const char* const* argv);

    Action action = Action::Refused;
    // Refused: the one line to print on standard error ("orva: --from needs a value ...").
    std::string problem;
    bool json = false;
    // The archive listing's filters; empty when not given.
    std::string recorder;
    std::string channel;
    std::string from;
    std::string to;
    // Qt's options as given, each with its value (the windows pass argv to Qt whole).
    std::vector<std::string> toolkitOptions;
};

} // namespace orva::shell
