#include "shell/HeadlessProgram.h"

#include "config/SettingsFile.h"
#include "shell/DataFolderLock.h"
#include "shell/HeadlessRunner.h"
#include "shell/InstanceLock.h"
#include "platform/SystemClock.h"

#include <cstdio>

namespace orva::shell {

bool LockDataFolderOrTell(DataFolderLock& lock, const std::function<void(const std::string&)>& tell)
{
    using Result = DataFolderLock::Result;
    switch (lock.TryAcquire()) {
    case Result::HeldByOther: tell(lock.HeldMessage()); return false;
    case Result::Unavailable:
        std::fprintf(stderr, "ORVA: cannot take the data folder lock (%s); running without it\n",
                     lock.Problem().c_str());
        return true;
    case Result::Acquired: return true;
    }
    return true;
}

int RunHeadlessProgram()
{
    // The data folder's lock first: its refusal names the running recorder's process id.
    const std::string dataFolder = config::CreateSettingsFolders();
    DataFolderLock folderLock(dataFolder);
    if (!LockDataFolderOrTell(folderLock, [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); }))
        return 1;
    // Held, the data folder's lock says it all. Only without it (a folder that cannot hold the
    // lock file) does the instance lock stand in; taking it always, after the folder's, would
    // let a windowed start that takes them the other way round refuse each other at once.
    InstanceLock lock(dataFolder);
    if (!folderLock.Held() && lock.TryAcquire() == InstanceLock::Result::HeldByOther) {
        std::fprintf(stderr, "ORVA is already running.\n");
        return 1;
    }
    // The one clock of the program: everything below reads time from it.
    const platform::SystemClock clock;
    HeadlessRunner runner(clock);
    return runner.Run();
}

} // namespace orva::shell
