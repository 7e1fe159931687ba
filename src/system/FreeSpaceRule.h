#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orva::system {

// Keeps a minimum of free space on every file system that holds recordings, so a logger left
// alone for months never runs its disk full: when a file system falls below its limit, the
// oldest finished recordings on it (compressed or failed; never one being written or waiting
// for compression) are deleted one by one until the limit is met, each with a log line. When
// nothing is left to delete, recording goes on and the writer deals with a full disk.
//
// It is checked every few seconds, so a check must be cheap: the free space is asked of the
// file system each time, but the sidecars are read only to build the list of candidates. The
// list holds the oldest kListedPerDisk recordings of each file system, not the whole archive
// (millions of files after months), and is built again only when a file system short of space
// has none left in it and new finished recordings may exist (Invalidate): recordings that
// finish later are newer than every one listed.
class FreeSpaceRule {
public:
    // What a file system says about itself; nothing when it cannot be asked.
    struct Space {
        std::uint64_t device = 0; // tells file systems apart
        std::uint64_t total = 0;  // bytes
        std::uint64_t available = 0;
    };
    using Probe = std::function<std::optional<Space>(const std::string& path)>;

    static constexpr std::uint64_t kMB = 1024 * 1024;
    // The default limit: this share of the file system, at most kDefaultCapMB.
    static constexpr int kDefaultPercent = 2;
    static constexpr std::uint64_t kDefaultCapMB = 1024;
    static constexpr std::size_t kListedPerDisk = 4096;

    // probe: stat and statvfs unless a test gives its own.
    // listedPerDisk: the length of each file system's part of the list (tests make it short).
    explicit FreeSpaceRule(Probe probe = {}, std::size_t listedPerDisk = kListedPerDisk);

    // The limit in bytes for a MinFreeMB setting (0: none; below 0: the default) on a file
    // system of the given size.
    static std::uint64_t LimitFor(int minFreeMB, std::uint64_t total);

    // One check of the file systems that hold recordings of dataFolder's sidecars, and of
    // the folders given (where recordings will go). Recordings are deleted only from the
    // recording folders (engine::DeleteRecordingIn); a sidecar that names anything else is
    // logged once and left. Returns the recordings deleted.
    int Enforce(const std::string& dataFolder, int minFreeMB, const std::vector<std::string>& folders,
                const std::vector<std::string>& recordingFolders);

    // Whether a recording must stay whatever the space (it waits for the archive).
    using Keep = std::function<bool(const std::string& sidecarPath)>;
    void SetKeep(Keep keep) { keep_ = std::move(keep); }

    // New finished recordings may exist (a compression result came in).
    void Invalidate() { dirty_ = true; }

    // How many times the sidecars were read into the list (the tests check that a check
    // does not walk them each time).
    int Builds() const { return builds_; }

private:
    struct Candidate {
        double startTime = 0;
        std::string sidecar;
        std::uint64_t device = 0;
    };
    struct Watched {
        std::uint64_t device = 0;
        std::string path;
        bool reported = false; // "nothing left to delete" logged for this shortage
    };

    void rebuild(const std::string& dataFolder);
    void watch(std::uint64_t device, const std::string& path);
    int enforceOn(Watched& target, int minFreeMB, const std::string& dataFolder);
    // Deletes the listed recordings of the target's disk, oldest first, until it has room.
    int deleteOldestOn(const Watched& target, std::uint64_t limit, std::optional<Space>& space);
    bool deleteFinished(const Candidate& c);

    Probe probe_;
    Keep keep_;
    std::size_t listedPerDisk_;
    std::vector<Candidate> candidates_; // oldest first
    std::vector<Watched> watched_;
    std::vector<std::string> recordingFolders_; // of the last check
    std::set<std::string> refused_;             // sidecars that name no recording file, logged already
    bool dirty_ = true;
    bool built_ = false;
    int builds_ = 0;
};

} // namespace orva::system
