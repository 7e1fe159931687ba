#include "shell/InstanceLock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using namespace orva;

namespace {
// A child process that takes the lock, tells the parent, and waits to be killed.
pid_t ChildHoldingTheLock()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        shell::InstanceLock lock;
        const char ok = lock.TryAcquire() == shell::InstanceLock::Result::Acquired ? 'y' : 'n';
        (void)!::write(fds[1], &ok, 1);
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    char ok = 0;
    (void)!::read(fds[0], &ok, 1);
    ::close(fds[0]);
    return ok == 'y' ? pid : -1;
}
} // namespace

TEST(InstanceLock, ASecondProcessIsRefusedUntilTheFirstDiesEvenByKill)
{
    test::TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const pid_t holder = ChildHoldingTheLock();
    ASSERT_GT(holder, 0);
    {
        shell::InstanceLock second;
        EXPECT_EQ(second.TryAcquire(), shell::InstanceLock::Result::HeldByOther);
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    shell::InstanceLock third;
    EXPECT_EQ(third.TryAcquire(), shell::InstanceLock::Result::Acquired);
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(InstanceLock, AnUnwritableRuntimeFolderIsReportedAsUnavailable)
{
    ::setenv("XDG_RUNTIME_DIR", "/proc/definitely-not-writable", 1);
    shell::InstanceLock lock;
    EXPECT_EQ(lock.TryAcquire(), shell::InstanceLock::Result::Unavailable);
    ::unsetenv("XDG_RUNTIME_DIR");
}
