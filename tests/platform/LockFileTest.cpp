/*
 * A lock held on a file, tried against a helper process and against a second open of the same path
 * in this process. The helper waits for the lock on the path it is given and prints "held" once it
 * has it, so a test can tell when it holds. The tests check refusal with the holder's id, a Lock
 * that waits until the holder lets go or dies, release when a LockFile is destroyed, open errors
 * with their errno, and what an absent or unreadable id reads as.
 */
#include "platform/LockFile.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orva::platform {
namespace {

using namespace std::chrono_literals;
using Result = LockFile::Result;

class LockFileTest : public testing::Test {
protected:
    // Another process waiting for the lock on path; it says "held" once it has it.
    std::unique_ptr<test::ChildProcess> StartHolder(const std::string& path)
    {
        return std::make_unique<test::ChildProcess>(std::vector<std::string>{ORVA_LOCK_FILE_HOLDER, path},
                                                    std::map<std::string, std::string>{}, dir.path());
    }
    static bool SaysHeld(test::ChildProcess& holder)
    {
        // Waits up to ten seconds for either the line or the helper ending, so a helper that fails
        // stops the wait early; only the exact output "held\n" counts as holding.
        return test::ChildProcess::WaitUntil([&] { return holder.Stdout() == "held\n" || !holder.Running(); }, 10s) &&
               holder.Stdout() == "held\n";
    }

    test::TempDir dir;
};

TEST_F(LockFileTest, AnotherProcessHoldingItRefusesUsWithItsIdUntilItDies)
{
    const std::string path = dir.file("orva.pid");
    auto holder = StartHolder(path);
    ASSERT_TRUE(SaysHeld(*holder)) << holder->Stderr();

    LockFile ours(path);
    EXPECT_EQ(ours.TryLock(), Result::HeldByOther);
    EXPECT_FALSE(ours.Held());
    // Though refused, the lock still reads the helper's process id from the file.
    EXPECT_EQ(ours.ReadHolderPid(), holder->pid());

    holder->Signal(SIGKILL);
    // Wait reports a death by signal as 128 plus the signal number.
    EXPECT_EQ(holder->Wait(10s), 128 + SIGKILL);
    // The helper never ran any unlock, so the lock has to come free through its death alone.
    EXPECT_EQ(ours.TryLock(), Result::Acquired) << "a dead holder must not keep the lock";
    EXPECT_TRUE(ours.Held());
}

TEST_F(LockFileTest, WeHoldingItKeepsAnotherProcessWaitingUntilWeLetGo)
{
    const std::string path = dir.file("lock");
    LockFile ours(path);
    ASSERT_EQ(ours.Lock(), Result::Acquired);
    // Our id goes into the file so that the id the helper writes once it takes over can be seen
    // replacing it.
    ours.WriteOwnPid();
    auto waiter = StartHolder(path);
    // Gives the helper time to reach the lock; it must still be waiting, with nothing printed.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(waiter->Running());
    EXPECT_EQ(waiter->Stdout(), "") << "took a lock we hold";

    ours.Unlock();
    EXPECT_FALSE(ours.Held());
    ASSERT_TRUE(SaysHeld(*waiter)) << waiter->Stderr();
    EXPECT_EQ(LockFile(path).ReadHolderPid(), waiter->pid()) << "the new holder's id replaces ours";
}

TEST_F(LockFileTest, TwoOpenFilesOfOneProcessExcludeEachOtherAndDestructionReleases)
{
    const std::string path = dir.file("lock");
    auto first = std::make_unique<LockFile>(path);
    ASSERT_EQ(first->TryLock(), Result::Acquired);
    // Locking a LockFile that already holds the lock again returns Acquired, not an error.
    EXPECT_EQ(first->TryLock(), Result::Acquired) << "taking it again while held is no error";

    LockFile second(path);
    // A second open of the same path in the same process is refused, so the lock keeps apart open
    // files, not just processes.
    EXPECT_EQ(second.TryLock(), Result::HeldByOther);
    // A waiting Lock returns once the holder goes.
    auto waiting = std::async(std::launch::async, [&] { return second.Lock(); });
    // After 100 ms the waiting Lock must not have returned; destroying the first LockFile must let
    // it return within ten seconds.
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    first.reset();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), Result::Acquired);
}

TEST_F(LockFileTest, WhatCannotBeOpenedSaysWhy)
{
    const std::string target = dir.file("target");
    test::WriteFile(target, "");
    ASSERT_EQ(::symlink(target.c_str(), dir.file("link").c_str()), 0);
    struct Case {
        const char* what;
        std::string path;
        LockFile::Follow follow;
        Result expected;
        int error;
    };
    // A missing folder fails with ENOENT, and a link refused under NotLinks fails with ELOOP;
    // followed, the same link locks its target.
    const Case cases[] = {
        {"a missing folder", dir.file("no-such-folder/lock"), LockFile::Follow::NotLinks, Result::CannotOpen, ENOENT},
        {"a link where links are refused", dir.file("link"), LockFile::Follow::NotLinks, Result::CannotOpen, ELOOP},
        {"a link where links are followed", dir.file("link"), LockFile::Follow::Links, Result::Acquired, 0},
        {"a new file", dir.file("new"), LockFile::Follow::NotLinks, Result::Acquired, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LockFile lock(c.path, 0644, c.follow);
        EXPECT_EQ(lock.TryLock(), c.expected);
        // Lock on a path that cannot be opened returns CannotOpen instead of blocking, and Held
        // stays false.
        EXPECT_EQ(lock.Lock(), c.expected);
        EXPECT_EQ(lock.Held(), c.expected == Result::Acquired);
        if (c.error != 0) {
            EXPECT_EQ(lock.Error(), c.error);
        }
    }
}

// ReadHolderPid gives 0 whether the file is absent, empty or holds no number.
TEST_F(LockFileTest, NoHolderIdReadsAsZero)
{
    const std::string path = dir.file("lock");
    EXPECT_EQ(LockFile(path).ReadHolderPid(), 0) << "no file";
    test::WriteFile(path, "");
    EXPECT_EQ(LockFile(path).ReadHolderPid(), 0) << "empty file";
    test::WriteFile(path, "not a number\n");
    EXPECT_EQ(LockFile(path).ReadHolderPid(), 0) << "garbage";
}

} // namespace
} // namespace orva::platform
