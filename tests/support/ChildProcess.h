#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace orva::test {

// Runs a program of ours as a real process for end-to-end tests: extra environment, standard
// output and error captured to files, waits bounded by a time limit, and killed at
// destruction if it is still running.
class ChildProcess {
public:
    ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env, const std::string& logDir);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void Signal(int sig);
    // Exit status (the code, or 128 + signal); -1 when it did not end in time.
    int Wait(std::chrono::milliseconds limit);
    bool Running();

    std::string Stdout() const;
    std::string Stderr() const;

    // Polls until pred() is true or the limit passes; returns pred()'s last value.
    template <class Pred>
    static bool WaitUntil(Pred pred, std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string outPath_, errPath_;
};

bool PollUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit);

template <class Pred>
bool ChildProcess::WaitUntil(Pred pred, std::chrono::milliseconds limit)
{
    return PollUntil(pred, limit);
}

} // namespace orva::test
