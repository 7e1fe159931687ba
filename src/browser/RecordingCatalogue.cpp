/*
 * Keeps the catalogue of one recording folder: a vector of entries read from its sidecar files,
 * sorted by sidecar name, an order that Find, remove and the merges rely on. The first Refresh
 * lists the whole folder and starts an inotify watch; later refreshes read only the names the
 * watch reports plus rows still recording or compressing, and go back to a full listing whenever
 * the watch loses track. Sidecars are read under the folder's file-access lock, taken in batches.
 * layout_ counts changes that may move rows, and Delete removes recordings on disk together with
 * their rows.
 */
#include "browser/RecordingCatalogue.h"
#include "browser/RecordedLength.h"

#include "common/EventLog.h"
#include "config/Config.h"
#include "engine/FileAccessMutex.h"
#include "engine/RecordingDeletion.h"
#include "engine/Sidecar.h"
#include "platform/FileDescriptor.h"
#include "platform/OpenDirectory.h"
#include "platform/DateTime.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include <dirent.h>
#include <sys/inotify.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::browser {

namespace {

// fullRefresh lets the lock go after this many reads and takes it again before the next one, so
// others waiting on the folder's lock are not held up for a whole listing.
constexpr std::size_t kReadsPerLock = 256;
constexpr std::size_t kProgressEvery = 4096;

bool isSidecarName(const char* name)
{
    if (name[0] == '.')
        return false; // hidden
    const std::size_t n = std::strlen(name);
    return n > 5 && strncasecmp(name + n - 5, ".orva", 5) == 0;
}

std::int64_t changedNs(const struct stat& st)
{
    return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Vanished only when open reports ENOENT; any other failure, a short file or a record that fails
// its checks is Unreadable.
enum class ReadResult { Ok, Vanished, Unreadable };

// The sidecar of a recording in progress gives its start as its end; its length so far is in
// its audio file.
double endSoFar(const CatalogueEntry& e)
{
    // RecordedSeconds is scaled by platform::kOneSecond into the entries' day-count unit.
    return e.start + RecordedSeconds(std::string(e.AudioPath())) * platform::kOneSecond;
}

// Reads one sidecar relative to the open folder; the caller holds the file-access lock.
ReadResult readEntry(int dirFd, const std::string& name, CatalogueEntry& out)
{
    platform::FileDescriptor fd(::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        return errno == ENOENT ? ReadResult::Vanished : ReadResult::Unreadable;
    struct stat st {};
    engine::SidecarRecord::Bytes bytes{};
    const bool ok =
        ::fstat(fd.Get(), &st) == 0 && ::pread(fd.Get(), bytes.data(), bytes.size(), 0) == ssize_t(bytes.size());
    fd.Close();
    if (!ok)
        return ReadResult::Unreadable;
    engine::SidecarRecord r;
    if (engine::SidecarRecord::Implausible(bytes))
        return ReadResult::Unreadable; // a damaged record must not become a row of made-up times
    try {
        r = engine::SidecarRecord::Decode(bytes);
    } catch (const std::exception&) {
        return ReadResult::Unreadable;
    }
    out = CatalogueEntry(name, r.channelName, r.audioPath);
    out.start = r.startTime;
    out.end = r.endTime;
    out.status = r.status;
    if (out.status == engine::SidecarRecord::kRecording)
        out.end = endSoFar(out);
    // Kept in a byte: a kind beyond it is one no version knows, shown as the compression takes it.
    out.outputKind = std::int8_t(r.outputKind >= 0 && r.outputKind <= 3 ? r.outputKind : 1);
    out.size = static_cast<std::uint32_t>(st.st_size);
    out.changedNs = changedNs(st);
    return ReadResult::Ok;
}

// A recording still being recorded or compressed is rewritten in place and soon: on a file
// system with coarse time stamps its size and change time can stay the same, so such a row is
// read again at every refresh (they are few).
bool mayChange(const CatalogueEntry& e)
{
    return e.status == engine::SidecarRecord::kRecording || e.status == engine::SidecarRecord::kClosed;
}

bool unchanged(const CatalogueEntry& e, const struct stat& st)
{
    // A row that may change never counts as unchanged, so it is read at every pass whatever its
    // stamps say.
    return !mayChange(e) && e.size == st.st_size && e.changedNs == changedNs(st);
}

} // namespace

RecordingCatalogue::RecordingCatalogue(std::string folder) : folder_(std::move(folder))
{
    // "/rec//" becomes "/rec" while "/" stays; fileLock compares folders as text in this form.
    while (folder_.size() > 1 && folder_.back() == '/')
        folder_.pop_back();
}

RecordingCatalogue::~RecordingCatalogue()
{
    unwatch();
}

void RecordingCatalogue::watch()
{
    unwatch();
    notify_ = platform::FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!notify_.Valid())
        return;
    const std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY |
                               IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    // If the folder cannot be watched no descriptor remains, changedNames returns false and each
    // Refresh lists the folder in full.
    if (::inotify_add_watch(notify_.Get(), folder_.c_str(), mask) < 0)
        unwatch();
}

void RecordingCatalogue::unwatch()
{
    notify_.Close();
}

// True means the queue was drained and names holds each sidecar it named; false means no watch, a
// failed read, or an event showing the watch lost track (overflow, folder deleted or moved, watch
// removed, unmount), and the caller must list the folder anew.
bool RecordingCatalogue::changedNames(std::vector<std::string>& names)
{
    if (!notify_.Valid())
        return false;
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(notify_.Get(), buf, sizeof buf);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0)
            return true;
        for (char* p = buf; p < buf + n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(p);
            if (ev->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
                return false;
            if (ev->len > 0 && isSidecarName(ev->name))
                names.emplace_back(ev->name);
            p += sizeof(inotify_event) + ev->len;
        }
    }
}

// Uses the process-wide lock when it guards this same folder; otherwise creates one for this
// folder on first use and keeps it.
engine::FileAccessMutex& RecordingCatalogue::fileLock()
{
    std::string data = engine::FileAccessMutex::Shared().Folder();
    while (data.size() > 1 && data.back() == '/')
        data.pop_back();
    if (data == folder_)
        return engine::FileAccessMutex::Shared();
    if (!ownLock_)
        ownLock_ = std::make_unique<engine::FileAccessMutex>(folder_);
    return *ownLock_;
}

std::string RecordingCatalogue::SidecarPath(const CatalogueEntry& e) const
{
    return folder_ + "/" + std::string(e.Name());
}

// Only rows still recording move, and their names stay, so entries_ stays sorted; true tells the
// caller some end changed.
bool RecordingCatalogue::UpdateRecordingLengths()
{
    bool moved = false;
    for (CatalogueEntry& e : entries_) {
        if (e.status != engine::SidecarRecord::kRecording)
            continue;
        const double end = endSoFar(e);
        moved = moved || end != e.end;
        e.end = end;
    }
    return moved;
}

// Binary search on the name order; the pointer holds only until entries_ next changes.
const CatalogueEntry* RecordingCatalogue::Find(std::string_view name) const
{
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const CatalogueEntry& e, std::string_view n) { return e.Name() < n; });
    return it != entries_.end() && it->Name() == name ? &*it : nullptr;
}

RecordingCatalogue::ScanStats RecordingCatalogue::Refresh(const std::atomic<bool>* cancel, const Progress& progress)
{
    // After a full listing the folder's change notices say what changed, so a refresh of a
    // folder of millions reads a handful of files instead of listing it again.
    std::vector<std::string> names;
    if (changedNames(names)) {
        fromNotices_ = true;
        return refreshChanged(std::move(names));
    }
    fromNotices_ = false;
    // The watch starts before the listing, so anything changing during it is queued for the next
    // refresh.
    watch();
    ScanStats stats = fullRefresh(cancel, progress);
    if (stats.cancelled || stats.folderMissing)
        unwatch(); // what was not reached must be listed next time
    return stats;
}

RecordingCatalogue::ScanStats RecordingCatalogue::refreshChanged(std::vector<std::string> names)
{
    ScanStats stats;
    // Rows still recording or compressing are read again even without a notice; sorting and unique
    // then read each name once.
    for (const CatalogueEntry& e : entries_)
        if (mayChange(e))
            names.emplace_back(e.Name());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const platform::FileDescriptor folderFd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int dirFd = folderFd.Get();
    // Without the folder the watch is dropped, so the next Refresh lists it in full.
    if (!folderFd.Valid()) {
        unwatch();
        stats.folderMissing = true;
        stats.listed = listed_;
        return stats;
    }
    std::vector<CatalogueEntry> added;
    {
        std::unique_lock<engine::FileAccessMutex> held;
        try {
            // The lock is skipped when there is nothing to read; if it cannot be had, the files
            // are read without it.
            if (!names.empty())
                held = std::unique_lock<engine::FileAccessMutex>(fileLock());
        } catch (const std::system_error&) {
        }
        for (const std::string& name : names) {
            // A name marked unreadable loses the mark here and gets it back only if it fails to
            // read again.
            const auto bad = std::lower_bound(unreadableNames_.begin(), unreadableNames_.end(), name);
            if (bad != unreadableNames_.end() && *bad == name)
                unreadableNames_.erase(bad);
            const CatalogueEntry* known = Find(name);
            struct stat st {};
            // Gone, or no longer a regular file: its row goes.
            if (::fstatat(dirFd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) {
                if (known)
                    remove(name);
                continue;
            }
            if (known && unchanged(*known, st))
                continue;
            CatalogueEntry e;
            const ReadResult r = readEntry(dirFd, name, e);
            // Read again with the same start, it goes back to the place it leaves.
            const std::uint64_t layout = layout_;
            const bool samePlace = known && r == ReadResult::Ok && known->start == e.start;
            if (known)
                remove(name);
            if (samePlace)
                layout_ = layout;
            else if (r == ReadResult::Ok)
                ++layout_;
            if (r == ReadResult::Ok) {
                added.push_back(std::move(e));
                ++stats.read;
            } else if (r == ReadResult::Unreadable) {
                ++stats.unreadable;
                unreadableNames_.insert(std::lower_bound(unreadableNames_.begin(), unreadableNames_.end(), name), name);
            }
        }
    }
    if (!added.empty()) {
        // No added name is still in entries_, since known ones were removed above, so sorting the
        // new rows and merging keeps the name order.
        std::sort(added.begin(), added.end(),
                  [](const CatalogueEntry& a, const CatalogueEntry& b) { return a.Name() < b.Name(); });
        const std::size_t mid = entries_.size();
        entries_.reserve(mid + added.size());
        for (auto& e : added)
            entries_.push_back(std::move(e));
        std::inplace_merge(entries_.begin(), entries_.begin() + mid, entries_.end(),
                           [](const CatalogueEntry& a, const CatalogueEntry& b) { return a.Name() < b.Name(); });
    }
    unreadable_ = unreadableNames_.size();
    listed_ = entries_.size() + unreadable_;
    stats.listed = listed_;
    stats.kept = entries_.size() - stats.read;
    return stats;
}

// Walks the sorted listing and the sorted old entries in step, reusing unchanged rows and reading
// the rest; a listing failure other than a missing folder throws.
RecordingCatalogue::ScanStats RecordingCatalogue::fullRefresh(const std::atomic<bool>* cancel, const Progress& progress)
{
    ScanStats stats;
    platform::OpenDirectory dir(folder_);
    if (!dir.Valid()) {
        if (errno == ENOENT || errno == ENOTDIR) {
            stats.folderMissing = true;
            stats.listed = listed_;
            return stats;
        }
        throw std::system_error(errno, std::generic_category(), "Cannot list " + folder_);
    }
    const int dirFd = dir.Fd();
    std::vector<std::string> names;
    while (const dirent* d = dir.Next()) {
        // DT_DIR is skipped outright; any other type than DT_REG, DT_UNKNOWN and links included,
        // is checked with fstatat, which follows links, so a link to a regular sidecar is listed.
        if (d->d_type == DT_DIR || !isSidecarName(d->d_name))
            continue;
        if (d->d_type != DT_REG) {
            struct stat st {};
            if (::fstatat(dirFd, d->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
        }
        names.emplace_back(d->d_name);
    }
    std::sort(names.begin(), names.end());
    stats.listed = names.size();

    std::vector<CatalogueEntry> fresh;
    fresh.reserve(names.size());
    auto old = entries_.begin();
    std::vector<std::string> unreadableNames;
    std::unique_lock<engine::FileAccessMutex> held;
    std::size_t readsUnderLock = 0;
    auto takeLock = [&] {
        if (held.owns_lock())
            return;
        try {
            held = std::unique_lock<engine::FileAccessMutex>(fileLock());
        } catch (const std::system_error&) {
            // No lock file (read-only folder): read without it rather than not at all.
        }
        readsUnderLock = 0;
    };
    std::size_t i = 0;
    for (; i < names.size(); ++i) {
        if (cancel && (i % 1024) == 0 && cancel->load()) {
            stats.cancelled = true;
            break;
        }
        if (progress && i % kProgressEvery == 0)
            progress(i, names.size());
        const std::string& name = names[i];
        while (old != entries_.end() && old->Name() < name)
            ++old;
        if (old != entries_.end() && old->Name() == name) {
            struct stat st {};
            // Listed but gone since; its old row is dropped.
            if (::fstatat(dirFd, name.c_str(), &st, 0) != 0) {
                ++stats.vanished;
                continue;
            }
            if (unchanged(*old, st)) {
                fresh.push_back(std::move(*old));
                ++stats.kept;
                continue;
            }
        }
        // The lock is taken only for an actual read, so a pass that keeps every row never takes
        // it.
        takeLock();
        CatalogueEntry e;
        switch (readEntry(dirFd, name, e)) {
        case ReadResult::Ok:
            fresh.push_back(std::move(e));
            ++stats.read;
            break;
        case ReadResult::Vanished: ++stats.vanished; break;
        case ReadResult::Unreadable:
            ++stats.unreadable;
            unreadableNames.push_back(name);
            break;
        }
        // Example: with 600 reads the lock is held for reads 1–256, 257–512 and 513–600, and let
        // go in between.
        if (++readsUnderLock >= kReadsPerLock && held.owns_lock())
            held.unlock();
    }
    if (held.owns_lock())
        held.unlock();
    // A cancelled refresh keeps the old entries of the names it did not reach.
    for (; i < names.size(); ++i) {
        while (old != entries_.end() && old->Name() < names[i])
            ++old;
        if (old != entries_.end() && old->Name() == names[i])
            fresh.push_back(std::move(*old));
    }
    // layout_ bumps after every full pass, and the unreadable names become just those found in
    // this pass.
    entries_ = std::move(fresh);
    ++layout_;
    listed_ = stats.listed;
    unreadable_ = stats.unreadable;
    unreadableNames_ = std::move(unreadableNames);
    if (progress)
        progress(names.size(), names.size());
    return stats;
}

void RecordingCatalogue::remove(std::string_view name)
{
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const CatalogueEntry& e, std::string_view n) { return e.Name() < n; });
    // A name not in the catalogue changes nothing; a removed row bumps layout_ and takes one off
    // listed_, which never goes below 0.
    if (it != entries_.end() && it->Name() == name) {
        entries_.erase(it);
        ++layout_;
        if (listed_ > 0)
            --listed_;
    }
}

RecordingCatalogue::DeleteReport RecordingCatalogue::Delete(const std::vector<std::string>& names,
                                                            const std::vector<std::string>& recordingFolders)
{
    DeleteReport report;
    for (const std::string& name : names) {
        const CatalogueEntry* known = Find(name);
        const std::string label = known ? EntryLabel(*known) : name;
        const std::string path = folder_ + "/" + name;
        engine::SidecarRecord now;
        try {
            // Read again from disk, so the check below uses the sidecar's current status rather
            // than the row's.
            now = engine::ReadSidecar(path);
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::no_such_file_or_directory) {
                remove(name); // gone already
                report.deleted.push_back(name);
            } else {
                report.failed.push_back(label + ": " + e.what());
            }
            continue;
        } catch (const std::exception& e) {
            report.failed.push_back(label + ": " + e.what());
            continue;
        }
        // A recording still being written or compressed is left alone and reported busy.
        if (now.status == engine::SidecarRecord::kRecording || now.status == engine::SidecarRecord::kClosed) {
            report.busy.push_back(label);
            continue;
        }
        try {
            engine::DeleteRecordingIn(path, recordingFolders);
            remove(name);
            report.deleted.push_back(name);
            common::WriteLogQuietly("Recording deleted: " + label + " (" + now.audioPath + ")");
        } catch (const std::exception& e) {
            // The sidecar may be gone while the audio file stayed: the row goes with the sidecar.
            if (::access(path.c_str(), F_OK) != 0)
                remove(name);
            report.failed.push_back(label + ": " + e.what());
        }
    }
    return report;
}

} // namespace orva::browser
