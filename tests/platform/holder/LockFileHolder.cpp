// A process that holds a lock file for the lock file tests: takes the lock on argv[1]
// (waiting for it), writes its id into the file, says "held" on its standard output and
// keeps the lock until it is killed, like a program that crashes while holding it.
#include "platform/LockFile.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    orva::platform::LockFile lock(argv[1]);
    if (lock.Lock() != orva::platform::LockFile::Result::Acquired)
        return 1;
    lock.WriteOwnPid();
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
