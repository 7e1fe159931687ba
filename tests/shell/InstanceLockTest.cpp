/*
 * Tests two single-instance locks. InstanceLock lives under XDG_RUNTIME_DIR, or a private folder
 * in TMPDIR, and is keyed on the resolved data folder. DataFolderLock keeps an orva.pid file
 * inside the data folder itself. Each cross-process test forks a child that takes a lock, reports
 * the result through a pipe, and sleeps until the parent kills it with SIGKILL. The parent checks
 * that other holders are refused while the child lives and succeed once it has been reaped.
 */
#include "shell/DataFolderLock.h"
#include "shell/InstanceLock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orva;

namespace {
// A child process that takes the lock, tells the parent, and waits to be killed.
pid_t ChildHoldingTheLock(const std::string& dataFolder)
{
    // The pipe carries one byte from child to parent: 'y' when the child got the lock.
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    // In the child: the lock object stays alive because the child never leaves this block, only
    // pausing until it is killed.
    if (pid == 0) {
        ::close(fds[0]);
        shell::InstanceLock lock(dataFolder);
        const char ok = lock.TryAcquire() == shell::InstanceLock::Result::Acquired ? 'y' : 'n';
        (void)!::write(fds[1], &ok, 1);
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    // If the child dies before writing, read hits end of file and ok stays 0, so the helper
    // returns -1.
    char ok = 0;
    (void)!::read(fds[0], &ok, 1);
    ::close(fds[0]);
    return ok == 'y' ? pid : -1;
}
} // namespace

// The lock is per data folder: the same folder, however it is spelled, is refused until the
// holder dies (even by SIGKILL); another folder of the same user is not.
TEST(InstanceLock, ASecondProcessOnTheSameDataFolderIsRefusedUntilTheFirstDiesEvenByKill)
{
    test::TempDir runtime;
    test::TempDir data;
    std::filesystem::create_directories(data.file("one"));
    std::filesystem::create_directories(data.file("two"));
    std::filesystem::create_directory_symlink(data.file("one"), data.file("link"));
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const pid_t holder = ChildHoldingTheLock(data.file("one"));
    ASSERT_GT(holder, 0);
    // Four spellings of folder one: plain, with a trailing slash, through the symlink, and through
    // "..". All must resolve to the same lock.
    for (const std::string& same :
         {data.file("one"), data.file("one") + "/", data.file("link"), data.file("two/../one")}) {
        SCOPED_TRACE(same);
        shell::InstanceLock second(same);
        EXPECT_EQ(second.TryAcquire(), shell::InstanceLock::Result::HeldByOther);
    }
    {
        shell::InstanceLock other(data.file("two"));
        EXPECT_EQ(other.TryAcquire(), shell::InstanceLock::Result::Acquired);
        // Different data folders get different server names, so two instances on separate folders
        // can run side by side.
        EXPECT_NE(other.ServerName(), shell::InstanceLock(data.file("one")).ServerName());
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // SIGKILL gave the holder no chance to run any cleanup, so the lock must have been released by
    // its process ending.
    shell::InstanceLock third(data.file("link"));
    EXPECT_EQ(third.TryAcquire(), shell::InstanceLock::Result::Acquired);
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(InstanceLock, AnUnwritableRuntimeFolderIsReportedAsUnavailable)
{
    ::setenv("XDG_RUNTIME_DIR", "/proc/definitely-not-writable", 1);
    // /proc does not accept new entries, so no lock can be made under the runtime folder set
    // above.
    shell::InstanceLock lock("/srv/recordings");
    EXPECT_EQ(lock.TryAcquire(), shell::InstanceLock::Result::Unavailable);
    ::unsetenv("XDG_RUNTIME_DIR");
}

// Without XDG_RUNTIME_DIR the lock goes to a folder below the shared temporary folder; one that
// another user made there first (open to all, or a link) must not be taken for ours.
TEST(InstanceLock, TheTemporaryFallbackFolderIsUsedOnlyWhenItIsPrivate)
{
    test::TempDir tmp;
    const char* oldXdg = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    // The fallback folder is named from the user id; uid 1000, for example, gives orva-1000.
    const std::string folder = tmp.path() + "/orva-" + std::to_string(::getuid());

    {
        shell::InstanceLock lock(tmp.path());
        EXPECT_EQ(lock.TryAcquire(), shell::InstanceLock::Result::Acquired);
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // Only the owner may read, write or enter the folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(lock.ServerName().rfind(folder + "/ORVA-", 0), 0u) << lock.ServerName();
    }
    // Once the folder is open to everyone, the next lock refuses it, and ServerName then stays
    // empty.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    {
        shell::InstanceLock lock(tmp.path());
        EXPECT_EQ(lock.TryAcquire(), shell::InstanceLock::Result::Unavailable);
        EXPECT_EQ(lock.ServerName(), "");
    }
    // The folder is moved away, made private again, and replaced by a symlink to it, so only the
    // link itself can cause the refusal.
    ASSERT_EQ(::rename(folder.c_str(), (tmp.path() + "/elsewhere").c_str()), 0);
    ASSERT_EQ(::chmod((tmp.path() + "/elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((tmp.path() + "/elsewhere").c_str(), folder.c_str()), 0);
    {
        shell::InstanceLock lock(tmp.path());
        EXPECT_EQ(lock.TryAcquire(), shell::InstanceLock::Result::Unavailable);
    }
    ::unsetenv("TMPDIR");
    // An XDG_RUNTIME_DIR that was unset or empty before is left unset.
    if (!savedXdg.empty())
        ::setenv("XDG_RUNTIME_DIR", savedXdg.c_str(), 1);
}

namespace {
// A child process that takes the data folder lock, tells the parent, and waits to be killed.
pid_t ChildHoldingTheDataFolder(const std::string& folder)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        shell::DataFolderLock lock(folder);
        const char ok = lock.TryAcquire() == shell::DataFolderLock::Result::Acquired ? 'y' : 'n';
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

TEST(DataFolderLock, ASecondProcessLearnsTheHoldersIdAndGetsTheFolderWhenItEnds)
{
    test::TempDir data;
    const pid_t holder = ChildHoldingTheDataFolder(data.path());
    ASSERT_GT(holder, 0);
    {
        shell::DataFolderLock second(data.path());
        EXPECT_EQ(second.TryAcquire(), shell::DataFolderLock::Result::HeldByOther);
        // The refused lock learns the child's process id. HeldMessage embeds that id together with
        // the folder path plus a trailing slash.
        EXPECT_EQ(second.HolderPid(), holder);
        EXPECT_EQ(second.HeldMessage(), "ORVA is already running with this data folder (process " +
                                            std::to_string(holder) + "): " + data.path() + "/");
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    shell::DataFolderLock third(data.path());
    EXPECT_EQ(third.TryAcquire(), shell::DataFolderLock::Result::Acquired);
    // After taking over, the pid file holds this process's id followed by a newline.
    EXPECT_EQ(test::ReadFile(data.path() + "/orva.pid"), std::to_string(::getpid()) + "\n");
}

TEST(DataFolderLock, AFolderThatCannotHoldTheLockIsReportedAsUnavailable)
{
    shell::DataFolderLock lock("/proc/definitely-not-writable");
    EXPECT_EQ(lock.TryAcquire(), shell::DataFolderLock::Result::Unavailable);
    // Problem names the pid file path that could not be made.
    EXPECT_NE(lock.Problem().find("/proc/definitely-not-writable/orva.pid"), std::string::npos);
}
