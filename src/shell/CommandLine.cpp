#include "shell/CommandLine.h"

#include <getopt.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

namespace orva::shell {

namespace {

// getopt_long's codes for the long options; -h is the one short option.
enum Code : int {
    kHelp = 'h',
    kHeadless = 256,
    kListRecordings,
    kJson,
    kArchive,
    kWebUrl,
    kRecorder,
    kChannel,
    kFrom,
    kTo,
    kVersion,
};

constexpr option kRecorderOptions[] = {
    {"headless", no_argument, nullptr, kHeadless},
    {"list-recordings", no_argument, nullptr, kListRecordings},
    {"json", no_argument, nullptr, kJson},
    {"archive", no_argument, nullptr, kArchive},
    {"web-url", no_argument, nullptr, kWebUrl},
    {"recorder", required_argument, nullptr, kRecorder},
    {"channel", required_argument, nullptr, kChannel},
    {"from", required_argument, nullptr, kFrom},
    {"to", required_argument, nullptr, kTo},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

constexpr option kServiceOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Qt's own options (the application, the widgets, the X11 platform), which the windows hand on.
constexpr std::string_view kToolkitWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qmljsdebugger", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",      "style",
    "stylesheet"};
constexpr std::string_view kToolkitAlone[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

template <std::size_t N>
bool Lists(const std::string_view (&names)[N], std::string_view name)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Takes Qt's option at arguments[i] (and its value) into toolkit; false when it is none.
bool TakeToolkitOption(const std::vector<std::string>& arguments, std::size_t& i, std::vector<std::string>& toolkit)
{
    const std::string& word = arguments[i];
    if (word.size() < 2 || word[0] != '-' || word[1] == '-')
        return false;
    const std::size_t equals = word.find('=');
    const std::string_view name = std::string_view(word).substr(1, equals == std::string::npos ? equals : equals - 1);
    if (Lists(kToolkitWithValue, name)) {
        toolkit.push_back(word);
        if (equals == std::string::npos && i + 1 < arguments.size())
            toolkit.push_back(arguments[++i]);
        return true;
    }
    if (Lists(kToolkitAlone, name) && equals == std::string::npos) {
        toolkit.push_back(word);
        return true;
    }
    return false;
}

std::string OptionName(const option* options, int code)
{
    if (code == kHelp)
        return "--help";
    for (const option* o = options; o->name; ++o)
        if (o->val == code)
            return std::string("--") + o->name;
    return "-" + std::string(1, static_cast<char>(code));
}

// What the words say before any rule of the program is applied.
struct Given {
    std::set<int> flags;
    std::map<int, std::string> values;
    std::string problem; // the first word that cannot be read, said without the program's name
    std::vector<std::string> toolkit;

    bool Has(int code) const { return flags.count(code) > 0 || values.count(code) > 0; }
    std::string Value(int code) const
    {
        const auto it = values.find(code);
        return it == values.end() ? std::string() : it->second;
    }
    void Problem(std::string text)
    {
        if (problem.empty())
            problem = std::move(text);
    }
};

// An option's value as a separate word that is itself an option ("--from --headless") is the
// user's mistake, not a value: a value that begins with a dash is written --from=-value.
void TakeValue(Given& given, const option* options, int code, char* value, char* word)
{
    const std::string name = OptionName(options, code);
    if (value == word && value[0] == '-' && value[1] != '\0')
        return given.Problem(name + " needs a value, not the option " + value);
    if (given.values.count(code) > 0)
        return given.Problem(name + " is given twice");
    given.values[code] = value;
}

void Unreadable(Given& given, const option* options, const char* word)
{
    // optopt: 0 for a long option that is none of ours (or the start of several), the code of
    // one of ours given a value it does not take, or the letter of an unknown short option.
    if (optopt == 0) {
        const std::string_view text(word);
        return given.Problem("unknown option " + std::string(text.substr(0, text.find('='))));
    }
    if (optopt >= kHeadless || std::string_view(word).rfind("--", 0) == 0)
        return given.Problem(OptionName(options, optopt) + " takes no value");
    given.Problem("unknown option -" + std::string(1, static_cast<char>(optopt)));
}

Given ReadWords(const option* options, bool toolkit, const std::vector<std::string>& arguments)
{
    Given given;
    std::vector<std::string> words{"orva"};
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (!toolkit || !TakeToolkitOption(arguments, i, given.toolkit))
            words.push_back(arguments[i]);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    // 0 makes glibc start over, also on a second reading in the same process; the messages are
    // ours; '+' stops at the first word that is no option, ':' tells a missing value apart.
    optind = 0;
    opterr = 0;
    for (int code; (code = getopt_long(argc, argv.data(), "+:h", options, nullptr)) != -1;) {
        char* word = argv[static_cast<std::size_t>(optind - 1)];
        if (code == '?')
            Unreadable(given, options, word);
        else if (code == ':')
            given.Problem(OptionName(options, optopt) + " needs a value");
        else if (optarg)
            TakeValue(given, options, code, optarg, word);
        else
            given.flags.insert(code);
    }
    if (optind < argc)
        given.Problem("unexpected argument " + std::string(argv[static_cast<std::size_t>(optind)]));
    return given;
}

// The rules between the options, in the order the program has always applied them.
CommandLine RecorderAction(const Given& given)
{
    using Action = CommandLine::Action;
    CommandLine line;
    line.toolkitOptions = given.toolkit;
    line.json = given.Has(kJson);
    line.recorder = given.Value(kRecorder);
    line.channel = given.Value(kChannel);
    line.from = given.Value(kFrom);
    line.to = given.Value(kTo);
    const bool list = given.Has(kListRecordings);
    const bool archive = given.Has(kArchive);
    const bool filtered = given.Has(kRecorder) || given.Has(kChannel) || given.Has(kFrom) || given.Has(kTo);
    if (!given.problem.empty())
        line.problem = given.problem;
    else if (archive && !list)
        line.problem = "--archive goes with --list-recordings";
    else if (filtered && !archive)
        line.problem = "--recorder, --channel, --from and --to go with --list-recordings --archive";
    else if (given.Has(kWebUrl))
        line.action = Action::WebUrl;
    else if (list)
        line.action = archive ? Action::ListArchive : Action::ListRecordings;
    else if (line.json)
        line.problem = "--json goes with --list-recordings";
    else
        line.action = given.Has(kHeadless) ? Action::Headless : Action::Windows;
    return line;
}

} // namespace

CommandLine CommandLine::Read(Program program, const std::vector<std::string>& arguments)
{
    const bool recorder = program == Program::Recorder;
    const Given given = ReadWords(recorder ? kRecorderOptions : kServiceOptions, recorder, arguments);
    CommandLine line;
    if (given.Has(kHelp)) {
        line.action = Action::Help;
    } else if (!recorder) {
        line.action = given.Has(kVersion) ? Action::Version : Action::Headless;
        line.problem = given.problem;
    } else {
        line = RecorderAction(given);
    }
    if (!line.problem.empty()) {
        const char* name = recorder ? "orva" : "orvad";
        line.action = Action::Refused;
        line.problem = std::string(name) + ": " + line.problem + " (" + name + " --help lists the options)";
    }
    return line;
}

CommandLine CommandLine::Read(Program program, int argc, const char* const* argv)
{
    return Read(program, std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
}

} // namespace orva::shell
