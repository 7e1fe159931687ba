/*
 * Copies a recording into an archive folder with POSIX calls, hashing with libavutil's SHA-256.
 * CopyIntoArchive walks candidate names and keeps an existing file whose hash matches. Otherwise
 * it writes a hidden .part file, hashes it back, renames it into place and fsyncs the folder. Fd
 * closes descriptors on every exit path. Errors become ArchiveFolderError for the destination and
 * SourceError for the source, each with strerror(errno).
 */
#include "archive/ArchiveCopy.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

namespace orva::archive {

namespace {

// 1 MiB buffers for both hashing and copying.
constexpr std::size_t kChunk = 1 << 20;
// Names tried: fileName, then name-2 up to name-1000.
constexpr int kMaxNameTries = 1000;

std::string reason(const std::string& what, const std::string& path)
{
    // Must run right after the failing call, before anything else can change errno.
    return what + " \"" + path + "\": " + std::strerror(errno);
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, so a failing close (a network file system reports late) is seen.
    bool Close()
    {
        // fd_ is cleared first so the destructor does not close the same number again, even when
        // close fails.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Hashes a file; nullopt-like empty string with errno set when it cannot be read.
std::string hashFile(const std::string& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // An empty string signals failure; a digest is always 64 hex characters, so the two cannot be
    // confused.
    if (fd.get() < 0)
        return {};
    AVSHA* sha = av_sha_alloc();
    if (!sha)
        return {};
    av_sha_init(sha, 256);
    std::vector<std::uint8_t> buffer(kChunk);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            av_free(sha);
            return {};
        }
        if (n == 0)
            break;
        av_sha_update(sha, buffer.data(), static_cast<size_t>(n));
    }
    std::uint8_t digest[32];
    av_sha_final(sha, digest);
    av_free(sha);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : digest) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& path)
{
    while (size > 0) {
        // write may take only part of the buffer; the loop advances by what was written until size
        // reaches zero.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ArchiveFolderError(reason("Cannot write", path));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Writes the source to path whole and flushed.
void copyFile(const std::string& source, const std::string& path)
{
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        throw SourceError(reason("Cannot open", source));
    Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0)
        throw ArchiveFolderError(reason("Cannot create", path));
    std::vector<std::uint8_t> buffer(kChunk);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw SourceError(reason("Cannot read", source));
        if (n == 0)
            break;
        writeAll(out.get(), buffer.data(), static_cast<std::size_t>(n), path);
    }
    // fsync before close puts the data on disk before the rename makes it visible, and a late
    // error from close is caught too.
    if (::fsync(out.get()) != 0 || !out.Close())
        throw ArchiveFolderError(reason("Cannot write", path));
}

void syncFolder(const std::string& folder)
{
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Flushing the folder makes the rename itself durable.
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        throw ArchiveFolderError(reason("Cannot flush the folder", folder));
}

void makeFolder(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw ArchiveFolderError("Cannot create the folder \"" + folder + "\": " + ec.message());
}

bool exists(const std::string& path)
{
    // lstat, so a dangling symbolic link still counts as a taken name.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// "name.mp3", 3 -> "name-3.mp3"
std::string numbered(const std::string& fileName, int n)
{
    // Examples: n 1 keeps "name.mp3"; ".hidden" (dot at 0) with 2 gives ".hidden-2"; "a.b.mp3"
    // with 2 gives "a.b-2.mp3".
    if (n == 1)
        return fileName;
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return fileName + "-" + std::to_string(n);
    return fileName.substr(0, dot) + "-" + std::to_string(n) + fileName.substr(dot);
}

} // namespace

std::string Sha256OfFile(const std::string& path)
{
    // Turns hashFile's empty result into an exception carrying errno's text.
    std::string hex = hashFile(path);
    if (hex.empty())
        throw SourceError(reason("Cannot read", path));
    return hex;
}

std::string CopyIntoArchive(const std::string& source, const std::string& sourceSha256, const std::string& folder,
                            const std::string& fileName)
{
    makeFolder(folder);
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const std::string path = folder + "/" + numbered(fileName, n);
        // A taken name whose content hashes to the source is an earlier attempt's copy and is
        // returned as it is; any other file moves on to the next number.
        if (exists(path)) {
            if (hashFile(path) == sourceSha256)
                return path;
            continue;
        }
        // One temporary name per recording: a copy cut short by a crash is overwritten by
        // the next attempt instead of piling up. One that fails (a full folder) goes at once,
        // so it does not hold the space every recorder shares until the next attempt.
        const std::string temporary = folder + "/." + numbered(fileName, n) + ".part";
        try {
            copyFile(source, temporary);
        } catch (...) {
            ::unlink(temporary.c_str());
            throw;
        }
        // Reading the copy back catches damage that the write calls did not report.
        if (hashFile(temporary) != sourceSha256) {
            ::unlink(temporary.c_str());
            throw ArchiveFolderError("The copy \"" + temporary + "\" does not match the recording \"" + source + "\"");
        }
        // rename replaces within one folder in one step, so the final name only appears once the
        // copy has been checked.
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            throw ArchiveFolderError(reason("Cannot rename", temporary));
        syncFolder(folder);
        return path;
    }
    // Reached when all 1000 names hold other content.
    throw ArchiveFolderError("The archive folder \"" + folder + "\" holds " + std::to_string(kMaxNameTries) +
                             " other files named like \"" + fileName + "\"");
}

} // namespace orva::archive
