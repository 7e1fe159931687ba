/*
 * Runs a program as a child process for tests. The constructor forks, and the child clears its
 * signal mask, adds the given environment, writes stdout and stderr to numbered files in logDir,
 * reads stdin from /dev/null and executes argv[0] with argv. Running reaps the child without
 * blocking and keeps its exit code; Wait polls Running through PollUntil until the child ends or
 * the limit passes. The destructor kills and reaps a child still running.
 */
#include "support/ChildProcess.h"

#include "support/TempDir.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orva::test {

namespace {
int counter = 0;
}

ChildProcess::ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env,
                           const std::string& logDir)
{
    // Each child gets its own number, so several children in one test write to separate output
    // files.
    const int n = ++counter;
    outPath_ = logDir + "/child" + std::to_string(n) + ".out";
    errPath_ = logDir + "/child" + std::to_string(n) + ".err";
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child must not inherit the test's blocked signals.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const auto& [k, v] : env)
            ::setenv(k.c_str(), v.c_str(), 1);
        const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        // execv needs a null-terminated array; the pointers point into argv's strings, which stay
        // alive until the exec.
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess()
{
    if (Running()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void ChildProcess::Signal(int sig)
{
    ::kill(pid_, sig);
}

bool ChildProcess::Running()
{
    if (status_ != -1)
        return false;
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == 0)
        return true;
    // A child killed by SIGKILL (9) gives 137; a failed execv gives 127 from the _exit above.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
}

int ChildProcess::Wait(std::chrono::milliseconds limit)
{
    PollUntil([this] { return !Running(); }, limit);
    return status_;
}

std::string ChildProcess::Stdout() const
{
    return ReadFile(outPath_);
}
std::string ChildProcess::Stderr() const
{
    return ReadFile(errPath_);
}

bool PollUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        // pred is tried once more at the deadline, so a condition met during the last sleep still
        // counts.
        if (std::chrono::steady_clock::now() >= end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace orva::test
