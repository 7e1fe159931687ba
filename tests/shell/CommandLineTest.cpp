// The command lines of orva and orvad: what each asks for, and the lines that are refused with
// one line on standard error before anything starts.
#include "shell/CommandLine.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orva {
namespace {

using shell::CommandLine;
using Action = CommandLine::Action;
using Program = CommandLine::Program;

// One accepted command line and what Read should make of it. The fields after action have
// defaults, so most cases list only program, words and action.
struct Good {
    Program program;
    std::vector<std::string> words;
    Action action;
    bool json = false;
    // Left empty, all four fields are expected to be empty strings; otherwise they must equal
    // these four in this order.
    std::vector<std::string> values{}; // recorder, channel, from, to
    // Options Read passes on unchanged and in their given order, values included, for the
    // windowing toolkit.
    std::vector<std::string> toolkit{};
};

TEST(CommandLine, ReadsWhatEachProgramTakes)
{
    const Good cases[] = {
        {Program::Recorder, {}, Action::Windows},
        {Program::Recorder, {"--headless"}, Action::Headless},
        {Program::Recorder, {"--help"}, Action::Help},
        {Program::Recorder, {"-h"}, Action::Help},
        {Program::Recorder, {"--archive", "--help"}, Action::Help},
        {Program::Recorder, {"--list-recordings"}, Action::ListRecordings},
        {Program::Recorder, {"--json", "--list-recordings"}, Action::ListRecordings, true},
        {Program::Recorder, {"--web-url"}, Action::WebUrl},
        {Program::Recorder,
         {"--list-recordings", "--archive", "--recorder", "beta", "--channel", "Channel 0", "--from",
          "2024-03-07T10:00:00Z", "--to=2024-03-08", "--json"},
         Action::ListArchive,
         true,
         {"beta", "Channel 0", "2024-03-07T10:00:00Z", "2024-03-08"}},
        // A value that begins with a dash, given after "=".
        {Program::Recorder,
         {"--list-recordings", "--archive", "--channel=-Mic", "--recorder="},
         Action::ListArchive,
         false,
         {"", "-Mic", "", ""}},
        // Qt's options pass by for the windows, with their values.
        {Program::Recorder,
         {"-platform", "offscreen", "-style=fusion", "-reverse"},
         Action::Windows,
         false,
         {},
         {"-platform", "offscreen", "-style=fusion", "-reverse"}},
        {Program::Recorder,
         {"--headless", "-platform", "offscreen"},
         Action::Headless,
         false,
         {},
         {"-platform", "offscreen"}},
        {Program::Service, {}, Action::Headless},
        {Program::Service, {"--version"}, Action::Version},
        {Program::Service, {"-h"}, Action::Help},
    };
    for (const Good& c : cases) {
        // The words are joined with spaces into a trace label, so a failing case can be told apart
        // in the output.
        std::string words;
        for (const std::string& w : c.words)
            words += w + " ";
        SCOPED_TRACE(words);
        const CommandLine line = CommandLine::Read(c.program, c.words);
        // Printing problem on failure shows why Read refused a line that was expected to pass.
        EXPECT_EQ(line.action, c.action) << line.problem;
        EXPECT_EQ(line.problem, "");
        EXPECT_EQ(line.json, c.json);
        const std::vector<std::string> values = {line.recorder, line.channel, line.from, line.to};
        // With no values listed, the case expects a vector of four empty strings, one per field.
        EXPECT_EQ(values, c.values.empty() ? std::vector<std::string>(4) : c.values);
        EXPECT_EQ(line.toolkitOptions, c.toolkit);
    }
}

TEST(CommandLine, RefusesALineThatCannotBeTakenAsGivenWithOneLineSayingWhy)
{
    // Each case gives only the reason. The full message adds the program's name in front and the
    // pointer to --help after it. For the service, -platform is not passed on as a toolkit option,
    // and the refusal names only -p.
    const struct {
        Program program;
        std::vector<std::string> words;
        const char* told;
    } cases[] = {
        {Program::Recorder, {"--base-dir", "/srv"}, "unknown option --base-dir"},
        {Program::Recorder, {"--bogus=1", "--headless"}, "unknown option --bogus"},
        {Program::Recorder, {"-x"}, "unknown option -x"},
        {Program::Recorder, {"--h"}, "unknown option --h"}, // --headless or --help
        {Program::Recorder, {"--headless=yes"}, "--headless takes no value"},
        {Program::Recorder, {"--list-recordings", "--archive", "--from"}, "--from needs a value"},
        // The option after it is no value: neither --json nor a start with --from "--json".
        {Program::Recorder,
         {"--list-recordings", "--archive", "--from", "--json"},
         "--from needs a value, not the option --json"},
        {Program::Recorder,
         {"--list-recordings", "--archive", "--channel", "-h"},
         "--channel needs a value, not the option -h"},
        {Program::Recorder,
         {"--list-recordings", "--archive", "--recorder", "a", "--recorder=b"},
         "--recorder is given twice"},
        {Program::Recorder, {"record"}, "unexpected argument record"},
        {Program::Recorder, {"--headless", "--", "--json"}, "unexpected argument --json"},
        {Program::Recorder, {"--archive"}, "--archive goes with --list-recordings"},
        {Program::Recorder,
         {"--list-recordings", "--to", "2024-01-01"},
         "--recorder, --channel, --from and --to go with --list-recordings --archive"},
        {Program::Recorder, {"--json"}, "--json goes with --list-recordings"},
        {Program::Service, {"--headless"}, "unknown option --headless"},
        {Program::Service, {"-platform", "offscreen"}, "unknown option -p"},
        {Program::Service, {"--version=2"}, "--version takes no value"},
        {Program::Service, {"now"}, "unexpected argument now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        const CommandLine line = CommandLine::Read(c.program, c.words);
        // The recorder is named orva and the service orvad. For example, the recorder with
        // {--json} must give "orva: --json goes with --list-recordings (orva --help lists the
        // options)".
        const std::string name = c.program == Program::Recorder ? "orva" : "orvad";
        EXPECT_EQ(line.action, Action::Refused);
        EXPECT_EQ(line.problem, name + ": " + c.told + " (" + name + " --help lists the options)");
    }
}

// The real programs: status 2 and the one line, before anything is set up.
TEST(CommandLineProgram, AMisplacedValueStopsTheProgramWithStatusTwoAndTheLine)
{
    test::TempDir dir;
    // Both variables point into the temporary folder, so the final check can see that no data
    // folder was made.
    const std::map<std::string, std::string> env = {{"ORVA_BASE_DIR", dir.path() + "/data"},
                                                    {"XDG_RUNTIME_DIR", dir.path()}};
    // --headless after --from is taken as a misplaced option, not as the value for --from.
    test::ChildProcess orva({test::ProgramPath(), "--list-recordings", "--archive", "--from", "--headless"}, env,
                            dir.path());
    // A refused line must end the process with status 2; the 20-second limit keeps a hang from
    // stalling the test.
    EXPECT_EQ(orva.Wait(std::chrono::seconds(20)), 2);
    EXPECT_EQ(orva.Stderr(), "orva: --from needs a value, not the option --headless (orva --help lists the options)\n");
    EXPECT_EQ(orva.Stdout(), "");
    // --base-dir is not an option of the service either.
    test::ChildProcess orvad({test::DaemonPath(), "--base-dir", "/srv"}, env, dir.path());
    EXPECT_EQ(orvad.Wait(std::chrono::seconds(20)), 2);
    EXPECT_EQ(orvad.Stderr(), "orvad: unknown option --base-dir (orvad --help lists the options)\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/data")) << "nothing was started";
}

} // namespace
} // namespace orva
