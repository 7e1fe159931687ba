#pragma once
#include <functional>
#include <string>

namespace orva::shell {

class DataFolderLock;

// The recorder without windows, as `orva --headless` and the service program `orvad` both
// run it: one instance per user and per data folder, then the headless runner until a
// termination signal. Returns the exit code. The caller has blocked the termination signals
// (TerminationSignals::BlockInThisThread) before any thread started.
int RunHeadlessProgram();

// One recorder per data folder, whatever runtime folder each start has. Returns false (after
// telling why through tell) when another process holds the folder; a lock that cannot be
// made at all is reported on standard error and the program goes on without it.
bool LockDataFolderOrTell(DataFolderLock& lock, const std::function<void(const std::string&)>& tell);

} // namespace orva::shell
