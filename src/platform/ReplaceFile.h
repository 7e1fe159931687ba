#pragma once
#include <string>
#include <sys/types.h>

namespace orva::platform {

// Replaces a file's whole content so that a crash or a full disk never leaves half a file:
// the data goes to a new file in the same folder, is flushed to the disk, and only then
// takes the old file's name; the folder entry is flushed too. A reader sees either the old
// file or the new one. `mode` is the new file's permission (the umask still applies), so a
// file holding a secret can be made readable by its owner alone from its first byte on.
// Throws std::system_error whose text names the file ("Cannot create file "<path>": ...").
void ReplaceFileContents(const std::string& path, const std::string& data, mode_t mode = 0644);

} // namespace orva::platform
