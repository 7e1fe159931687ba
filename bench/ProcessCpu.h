#pragma once
// What the benches that run real programs share: a shell command's output, and the processor
// time of a process and of each kind of its threads, read from /proc.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace orva::bench {

inline std::string Run(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// CPU seconds a process has used so far (user and system), from /proc; 0 once it is gone.
// With a thread id, that thread's alone.
inline double ProcessCpu(pid_t pid, pid_t thread = 0)
{
    std::ifstream in("/proc/" + std::to_string(pid) + (thread ? "/task/" + std::to_string(thread) : "") + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t paren = text.rfind(')');
    if (paren == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// CPU seconds so far of each kind of thread of a process, by the thread's name without its
// number ("orva-web12" counts as "orva-web"), from /proc.
inline std::map<std::string, double> ThreadCpu(pid_t pid)
{
    std::map<std::string, double> byName;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back())))
            name.pop_back();
        byName[name] += ProcessCpu(pid, std::stoi(task.path().filename().string()));
    }
    return byName;
}

} // namespace orva::bench
