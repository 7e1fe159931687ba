#pragma once
#include <stdexcept>
#include <string>

namespace orva::archive {

// The archive folder cannot take a copy (missing, read-only, full, gone); the text names the
// file and the system's reason.
class ArchiveFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The local recording cannot be read (deleted by hand, unreadable); retrying will not help.
class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The SHA-256 of a file's content in lower-case hex. SourceError when it cannot be read.
std::string Sha256OfFile(const std::string& path);

// Copies a recording into a folder of the archive and returns the path it got. The copy is
// written under a hidden temporary name, flushed, read back and compared with the source's
// SHA-256, and only then given its name (and the folder entry flushed), so the archive never
// holds a file under a recording's name that is not whole. A file of that name holding the
// same content is taken as the copy of an earlier attempt and kept; one holding something
// else (another recording of the same name) makes the copy take the next free "name-2.ext",
// "name-3.ext"... The folder is made when missing.
std::string CopyIntoArchive(const std::string& source, const std::string& sourceSha256, const std::string& folder,
                            const std::string& fileName);

} // namespace orva::archive
