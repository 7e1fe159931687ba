/*
 * Checks FileAccessMutex as a lock that excludes both other processes and other threads. Children
 * made with Fork take or probe the lock in the same temporary folder and report back through a
 * pipe byte or their exit code. Further tests cover a missing folder and the shared instance with
 * an unset folder.
 */
#include "engine/FileAccessMutex.h"

#include "config/Config.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orva::engine {
namespace {

// Runs body in a forked child that reports through a pipe; returns the child's pid and the
// reading end of the pipe.
template <class Body>
pid_t Fork(int& readEnd, Body body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe");
    // In the child, _exit returns body's result without running exit handlers or flushing stdio
    // buffers copied from the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::_exit(body(fds[1]));
    }
    ::close(fds[1]);
    readEnd = fds[0];
    return pid;
}

char ReadByte(int fd)
{
    char c = 0;
    // Returns 0 on end of file or a failed read, a value no test expects as a reply.
    return ::read(fd, &c, 1) == 1 ? c : 0;
}

int ExitCode(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal reports 128 plus the signal number, so a SIGKILLed child gives
    // 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class FileAccessMutexTest : public testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(FileAccessMutexTest, AnotherProcessHoldingItKeepsUsOutUntilItDies)
{
    int pipeFd = -1;
    const pid_t child = Fork(pipeFd, [&](int out) {
        FileAccessMutex mine(dir.path());
        mine.lock();
        const char c = 'L';
        (void)!::write(out, &c, 1);
        ::pause(); // holds the lock until killed, like a process that crashed while holding it
        return 0;
    });
    ASSERT_EQ(ReadByte(pipeFd), 'L');

    FileAccessMutex ours(dir.path());
    // While the child holds the lock, try_lock from this process fails.
    EXPECT_FALSE(ours.try_lock());

    ::kill(child, SIGKILL);
    EXPECT_EQ(ExitCode(child), 128 + SIGKILL);
    // Killing the holder must free the lock without any unlock call.
    ASSERT_TRUE(ours.try_lock()) << "a dead holder must not keep the sidecars locked";
    ours.unlock();
    ::close(pipeFd);
}

TEST_F(FileAccessMutexTest, WeHoldingItKeepsAnotherProcessWaiting)
{
    FileAccessMutex ours(dir.path());
    ours.lock();

    int probeFd = -1;
    const pid_t probe = Fork(probeFd, [&](int) {
        FileAccessMutex theirs(dir.path());
        return theirs.try_lock() ? 0 : 1;
    });
    // Exit code 1 means the probe's try_lock failed while we held the lock.
    EXPECT_EQ(ExitCode(probe), 1);
    ::close(probeFd);

    int waiterFd = -1;
    const pid_t waiter = Fork(waiterFd, [&](int out) {
        FileAccessMutex theirs(dir.path());
        theirs.lock();
        const char c = 'G';
        (void)!::write(out, &c, 1);
        theirs.unlock();
        return 0;
    });
    // While we hold the lock the waiter cannot have reported.
    pollfd p{waiterFd, POLLIN, 0};
    // A zero-timeout poll that returns 0 means the waiter has written nothing yet.
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    ours.unlock();
    // read blocks until the waiter gets the lock after our unlock and writes 'G'.
    EXPECT_EQ(ReadByte(waiterFd), 'G');
    EXPECT_EQ(ExitCode(waiter), 0);
    ::close(waiterFd);
}

TEST_F(FileAccessMutexTest, ThreadsOfOneProcessExcludeEachOther)
{
    FileAccessMutex lock(dir.path());
    lock.lock();
    bool otherGotIt = true;
    // The same object, tried from another thread while this thread holds it, refuses, so it
    // excludes threads as well as processes.
    std::thread([&] { otherGotIt = lock.try_lock(); }).join();
    EXPECT_FALSE(otherGotIt);
    lock.unlock();
    std::thread([&] {
        otherGotIt = lock.try_lock();
        if (otherGotIt)
            lock.unlock();
    }).join();
    EXPECT_TRUE(otherGotIt);
}

TEST_F(FileAccessMutexTest, AMissingFolderIsAnErrorAndHoldsNothing)
{
    FileAccessMutex lock(dir.file("no-such-folder"));
    // Locking in a folder that does not exist throws std::system_error.
    EXPECT_THROW(lock.lock(), std::system_error);
    EXPECT_THROW(lock.lock(), std::system_error); // the in-process part was given back
}

TEST_F(FileAccessMutexTest, AnUnsetDataFolderIsAnErrorNotTheRootFolder)
{
    // The shared instance outlives this test, so its folder is saved here and restored at the end.
    const std::string saved = orva::engine::FileAccessMutex::Shared().Folder();
    orva::engine::FileAccessMutex::Shared().SetFolder(std::string());
    // An empty folder must throw instead of locking a file in the root folder.
    EXPECT_THROW(FileAccessMutex::Shared().lock(), std::system_error);
    orva::engine::FileAccessMutex::Shared().SetFolder(dir.path());
    FileAccessMutex::Shared().lock();
    FileAccessMutex::Shared().unlock();
    // A successful lock leaves kLockFileName in the folder that was set.
    EXPECT_TRUE(std::filesystem::exists(dir.file(FileAccessMutex::kLockFileName)));
    orva::engine::FileAccessMutex::Shared().SetFolder(saved);
}

} // namespace
} // namespace orva::engine
