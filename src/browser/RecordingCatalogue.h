#pragma once
#include "browser/CatalogueEntry.h"
#include "platform/FileDescriptor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orva::engine {
class FileAccessMutex;
}

namespace orva::browser {

// Every recording of the data folder, known by its sidecar. The first refresh reads every
// sidecar; later ones list the folder again and read only the sidecars that are new, whose
// size or change time moved, or whose recording was still being recorded or compressed, so a
// folder of millions stays quick to refresh. Reads take the
// file-access lock in small batches, so a writer waiting for it waits only briefly. A sidecar
// that cannot be read is skipped and counted; one that vanished since the listing is dropped.
//
// Not thread-safe: one thread refreshes or deletes at a time (the window's scan thread, or
// the main thread while no scan runs).
class RecordingCatalogue {
public:
    struct ScanStats {
        std::size_t listed = 0;     // sidecars in the folder (the total the window shows)
        std::size_t read = 0;       // read this time
        std::size_t kept = 0;       // unchanged since the last refresh
        std::size_t unreadable = 0; // skipped: locked, short, damaged
        std::size_t vanished = 0;   // listed but gone before they were read
        bool folderMissing = false;
        bool cancelled = false;
    };
    using Progress = std::function<void(std::size_t done, std::size_t total)>;

    // folder: the data folder, without a trailing slash.
    explicit RecordingCatalogue(std::string folder);
    ~RecordingCatalogue();

    // Lists the folder and brings the entries up to date. When the folder does not exist the
    // entries stay as they were. A cancelled refresh keeps what it has read so far.
    ScanStats Refresh(const std::atomic<bool>* cancel = nullptr, const Progress& progress = {});

    // Moves the end of each recording still being recorded to what its audio file holds now,
    // without reading any sidecar; true when any moved. Cheap enough for a clock tick.
    bool UpdateRecordingLengths();

    const std::string& Folder() const { return folder_; }
    // Sorted by sidecar name.
    const std::vector<CatalogueEntry>& Entries() const { return entries_; }
    std::size_t Listed() const { return listed_; }
    std::size_t Unreadable() const { return unreadable_; }
    std::string SidecarPath(const CatalogueEntry& e) const;
    // The entry of a sidecar name; nullptr when there is none.
    const CatalogueEntry* Find(std::string_view name) const;

    struct DeleteReport {
        std::vector<std::string> deleted; // sidecar names
        std::vector<std::string> busy;    // "channel date time" of recordings left alone
        std::vector<std::string> failed;  // "channel date time: reason"
    };
    // Deletes the recordings of these sidecar names. One still being recorded or waiting for
    // compression (as its sidecar says now) is left alone: on Linux its open file would vanish
    // from under the writer. A sidecar that names anything but a recording file of its own
    // name in one of recordingFolders keeps both (engine::DeleteRecordingIn), and that is
    // reported with the rest of the failures, none of which are ignored.
    DeleteReport Delete(const std::vector<std::string>& names, const std::vector<std::string>& recordingFolders);

    // The descriptor that becomes readable when the folder changes (a recording starts, ends,
    // is compressed or deleted), for a window that refreshes on its own; -1 while the folder is
    // not watched. It changes with each full listing; the next Refresh reads the notices.
    int ChangeNotices() const { return notify_.Get(); }

    // Moves on whenever a recording is added or removed or its start changes: while it stays,
    // every entry keeps its place and its start (status and end may change in place).
    std::uint64_t Layout() const { return layout_; }

    // Whether the last refresh could use the folder's change notices instead of listing it.
    bool LastRefreshFromNotices() const { return fromNotices_; }

private:
    engine::FileAccessMutex& fileLock();
    void remove(std::string_view name);
    // Starts watching the folder for changes (before it is listed, so nothing is missed).
    void watch();
    void unwatch();
    // The names the change notices reported since the last refresh; false when the notices
    // cannot be trusted (queue overflow, folder moved or gone), and a full listing is needed.
    bool changedNames(std::vector<std::string>& names);
    ScanStats refreshChanged(std::vector<std::string> names);
    ScanStats fullRefresh(const std::atomic<bool>* cancel, const Progress& progress);

    std::string folder_;
    std::vector<CatalogueEntry> entries_;
    std::size_t listed_ = 0;
    std::size_t unreadable_ = 0;
    std::vector<std::string> unreadableNames_; // sorted
    std::unique_ptr<engine::FileAccessMutex> ownLock_;
    platform::FileDescriptor notify_; // inotify descriptor watching the folder, none when not watching
    bool fromNotices_ = false;
    std::uint64_t layout_ = 0;
};

} // namespace orva::browser
