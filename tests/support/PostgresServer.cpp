#include "support/PostgresServer.h"
#include "support/ShellCommand.h"
#include "support/TestPaths.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>

namespace orva::test {

PostgresServer::PostgresServer() : script_(SourceDir() + "/tools/test-postgres.sh"), folder_(dir_.path() + "/postgres")
{
    // The server runs as an unprivileged user when we are root: it must be able to pass through
    // this folder (and the test run's folder above it) to its own.
    namespace fs = std::filesystem;
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // pg_ctl leaves the server behind when it ends; as its subreaper we collect it when it stops.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    Start();
}

PostgresServer::~PostgresServer()
{
    try {
        Stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "PostgresServer: %s\n", e.what());
    }
}

void PostgresServer::Start()
{
    if (running_)
        return;
    const std::string output = RunShell("bash " + ShellQuote(script_) + " start " + ShellQuote(folder_));
    connection_ = ExportedValue(output, "ORVA_TEST_DATABASE");
    pid_ = static_cast<pid_t>(std::stol(ExportedValue(output, "ORVA_POSTGRES_PID")));
    running_ = true;
}

void PostgresServer::Stop()
{
    if (!running_)
        return;
    running_ = false;
    RunShell("bash " + ShellQuote(script_) + " stop " + ShellQuote(folder_));
    reap();
}

std::string PostgresServer::FreshDatabase()
{
    const std::string name = "orva_test_" + std::to_string(++databases_);
    Query("CREATE DATABASE " + name);
    return connection_ + " dbname=" + name;
}

std::string PostgresServer::Query(const std::string& sql, const std::string& database) const
{
    return RunShell("psql " + ShellQuote(database.empty() ? connection_ : database) +
                    " -X -q -t -A -v ON_ERROR_STOP=1 -c " + ShellQuote(sql));
}

void PostgresServer::reap()
{
    // The server has ended when pg_ctl returns; collect it if it became our child.
    for (int i = 0; i < 100; ++i) {
        const pid_t done = waitpid(pid_, nullptr, WNOHANG);
        if (done == pid_ || done < 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

} // namespace orva::test
