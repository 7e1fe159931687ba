#pragma once
#include <string>
#include <vector>

namespace orva::compress {

// Reads a queue file ("audiotask.orvd", "brokenfiles.orvd") at startup. The lists are the
// program's own, but a crash, a full disk or a hand edit can leave them damaged. Every line
// that is a sidecar path is used; a file that cannot be read at all (a folder in its place, no
// permission) or holds lines that are no sidecar path is logged by name and set aside as
// "<name>.bad-<date>", so the list written at the next close does not overwrite what is left
// of it and the user can look at it. The recordings themselves are never touched: a sidecar
// the lost list named is found again by the crash recovery.
std::vector<std::string> LoadQueueList(const std::string& path);

// Whether one line of a queue file is a sidecar path the queue can use: an absolute path
// ending in ".orva", no control characters, not longer than a path may be.
bool IsQueueLine(const std::string& line);

} // namespace orva::compress
