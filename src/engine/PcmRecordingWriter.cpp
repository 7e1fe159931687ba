#include "engine/PcmRecordingWriter.h"

#include "platform/FileSystem.h"
#include "config/NamingRule.h"
#include "engine/FinishedFileSink.h"
#include "engine/RemovedFolders.h"
#include "engine/WavHeader.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "common/EventLog.h"
#include "common/EventSink.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orva::engine {

namespace {

// The minutes each split interval's files are aligned to within the hour.
constexpr std::array<int, 8> kAlignStepMinutes = {1, 5, 15, 20, 30, 60, 60, 30};

constexpr const char* kWriteErrorText = "Error writing audio data";

// The most pieces a batch holds: far more than the blocks of a batch's bound ever need
// (contiguous pieces join), far below what one writev takes.
constexpr std::size_t kMaxPieces = 64;

// How often an open file is checked for a folder removed under it: a removed folder costs
// nothing but the copy, as the audio stays in the open file meanwhile.
constexpr std::int64_t kPresenceCheckMs = 1000;

// Writes all of n bytes unless the file system refuses; returns how many it took.
std::size_t WriteAll(int fd, const void* buffer, std::size_t n)
{
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, p + done, n - done);
        if (w > 0)
            done += static_cast<std::size_t>(w);
        else if (w < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return done;
}

// The same for the pieces of a batch, in one call where the file system takes them all; the
// pieces are used up on the way. Returns how many bytes it took.
std::size_t WriteAll(int fd, iovec* pieces, std::size_t count)
{
    std::size_t done = 0;
    while (count > 0) {
        const ssize_t w = ::writev(fd, pieces, static_cast<int>(count));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += static_cast<std::size_t>(w);
        auto left = static_cast<std::size_t>(w);
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<std::uint8_t*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    return done;
}

// The sidecar's path field is 255 bytes: a longer path would send everyone who reads the
// record (compression, cleanup, browser) to a file that does not exist. So the expanded name
// gives way when the whole path would not fit.
std::string FitPath(const std::string& folder, const std::string& base, const std::string& suffix)
{
    const std::size_t fixed = folder.size() + 1 + suffix.size() + 4;
    if (fixed >= SidecarRecord::kPathMax)
        throw std::runtime_error("The recording folder's path is too long: " + folder);
    return folder + "/" + CutText(base, SidecarRecord::kPathMax - fixed) + suffix + ".wav";
}

std::string WithoutTrailingSlashes(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder == "/")
        folder.clear();
    return folder;
}

// The wall clock may be stepped while a file records (set back an hour, forward a day). The
// file's end then follows its start by the length of its audio, measured on the monotonic tick,
// so its sidecar never claims a day-long or negative recording. Within a second of agreement
// the capture times stand as they are, as they are exact to the sample.
CaptureTime EndAfterClockSteps(const CaptureTime& start, CaptureTime end)
{
    const std::int64_t tickMs = end.tickMs - start.tickMs;
    const double wallMs = (end.wall - start.wall) * platform::kSecondsPerDay * 1000.0;
    if (std::fabs(wallMs - static_cast<double>(tickMs)) > 1000.0)
        end.wall = start.wall + static_cast<double>(tickMs) / (platform::kSecondsPerDay * 1000.0);
    return end;
}

} // namespace

bool IsDiskFull(const std::exception& e)
{
    const auto* error = dynamic_cast<const std::system_error*>(&e);
    return error && error->code().category() == std::generic_category() &&
           (error->code().value() == ENOSPC || error->code().value() == EDQUOT);
}

std::string GapText(const std::string& channel, double seconds)
{
    char length[32];
    std::snprintf(length, sizeof length, "%.3f", seconds);
    return "Gap of " + std::string(length) + " s in the recording of " + channel + ", filled with silence";
}

PcmRecordingWriter::PcmRecordingWriter(const Owner* owner, const config::WaveFormatEx& format,
                                       FinishedFileSink* onFileDone, const RecordingSettingsSource& settings,
                                       const platform::Clock& clock, WriteBatch batch)
    : owner_(owner)
    , clock_(clock)
    , format_(format)
    , onFileDone_(onFileDone)
    , settingsSource_(settings)
    , batch_(batch)
{
}

PcmRecordingWriter::~PcmRecordingWriter()
{
    try {
        Stop();
    } catch (...) {
        reportCloseError(std::current_exception());
    }
}

double PcmRecordingWriter::AlignedTime(double when, int splitInterval)
{
    const platform::DateParts p = platform::DecodeDateTime(when);
    const int step = kAlignStepMinutes[static_cast<std::size_t>(
        config::ClampIndex(splitInterval, static_cast<int>(kAlignStepMinutes.size())))];
    const int back = (p.minute % step) * 60 + p.second;
    return when - back / platform::kSecondsPerDay;
}

void PcmRecordingWriter::Start(const std::string& folder, const std::string& name)
{
    Start(folder, name, CaptureTime::Now(clock_));
}

void PcmRecordingWriter::Start(const std::string& folder, const std::string& name, const CaptureTime& time,
                               bool timeFromFirstBlock)
{
    if (recording_)
        return;
    if (folder.empty())
        throw std::invalid_argument("No folder is set for the recordings of " + name);
    folder_ = WithoutTrailingSlashes(folder);
    name_ = name;
    open(time, timeFromFirstBlock, false);
}

void PcmRecordingWriter::StartVoice(const std::string& folder, const std::string& name, const CaptureTime& loud,
                                    std::int64_t preRollFrames)
{
    if (recording_)
        return;
    Start(folder, name, loud.After(-std::max<std::int64_t>(preRollFrames, 0), static_cast<int>(format_.samplesPerSec)));
    utteranceStart_ = loud.wall;
}

void PcmRecordingWriter::open(const CaptureTime& time, bool timeFromFirstBlock, bool continuesUtterance)
{
    OpenFile f;
    f.settings = settingsSource_.Current();
    // The data folder is the program's own and is made again when it went. A missing recording
    // folder is not: it may be a disk not mounted yet, and the channel waits for it instead of
    // filling the disk below.
    RemovedFolders::Ensure(f.settings->dataFolder, "The data folder");
    choosePaths(time.wall, f);
    const SidecarRecord record = newRecord(time.wall, f);
    CreateSidecar(f.sidecarPath, record);
    try {
        openAudio(f);
    } catch (...) {
        // A record of a recording that never existed would only mislead the browser.
        ::unlink(f.sidecarPath.c_str());
        throw;
    }
    f.start = time;
    f.end = time;
    f.written = time;
    f.copies.reserve(batch_.bytes);
    if (batch_.Batched())
        f.pieces.reserve(kMaxPieces);
    f.checkedTick = time.tickMs;
    f.dataFolder = RemovedFolders::Watch(RemovedFolders::FolderOf(f.sidecarPath));
    f.timeFromFirstBlock = timeFromFirstBlock;
    f.record = record;
    record_ = record;
    current_ = std::move(f);
    recording_ = true;
    ++filesOpened_;
    if (!continuesUtterance) {
        utteranceStart_ = time.wall;
        utteranceKept_ = false;
        splitStartTick_ = splitReferenceTick(time);
    }
}

std::int64_t PcmRecordingWriter::intervalMs(const OpenFile& f)
{
    return static_cast<std::int64_t>(config::SplitMinutesFromIndex(f.settings->splitInterval)) * 60000;
}

// The split interval is measured on the tick from the file's start, or from the alignment
// step before it, which only the wall clock knows.
std::int64_t PcmRecordingWriter::splitReferenceTick(const CaptureTime& time) const
{
    const RecordingSettings& s = *current_.settings;
    if (!s.timeAlign)
        return time.tickMs;
    const double back = time.wall - AlignedTime(time.wall, s.splitInterval);
    return time.tickMs - std::llround(back * platform::kSecondsPerDay * 1000.0);
}

// A file opened before its audio arrived (a channel switched on while its device had not
// delivered yet) begins where its first sample was captured.
void PcmRecordingWriter::restamp(const CaptureTime& time)
{
    current_.timeFromFirstBlock = false;
    current_.start = time;
    current_.end = time;
    record_.startTime = time.wall;
    record_.endTime = time.wall;
    current_.record = record_;
    utteranceStart_ = time.wall;
    splitStartTick_ = splitReferenceTick(time);
    WriteSidecar(current_.sidecarPath, record_);
}

// A name already taken, by a recording file or by a sidecar (which outlives its audio file's
// compression), gets a number: replacing it would destroy a recording that may still be in
// the queue or, with a rule without seconds, the previous file of a running overlap.
void PcmRecordingWriter::choosePaths(double now, OpenFile& f) const
{
    const std::string base = config::ExpandNamingRuleAt(name_, f.settings->mask, now);
    const std::string& dataFolder = f.settings->dataFolder;
    for (int n = 1; n <= 9999; ++n) {
        const std::string suffix = n == 1 ? std::string() : "-" + std::to_string(n);
        std::string path = FitPath(folder_, base, suffix);
        std::string sidecar = SidecarPathFor(path, dataFolder);
        if (!platform::PathExists(path) && !platform::PathExists(sidecar)) {
            f.path = std::move(path);
            f.sidecarPath = std::move(sidecar);
            return;
        }
    }
    throw std::runtime_error("No free file name for the recording " + folder_ + "/" + base);
}

SidecarRecord PcmRecordingWriter::newRecord(double now, const OpenFile& f) const
{
    const RecordingSettings& s = *f.settings;
    SidecarRecord r;
    r.version = 2;
    r.startTime = now;
    r.endTime = now;
    r.peakLevel = 0;
    r.status = static_cast<std::int32_t>(common::SidecarStatus::Recording);
    r.outputKind = s.codec;
    r.channelName = CutText(name_, SidecarRecord::kNameMax);
    r.audioPath = f.path;
    r.sampleRate = static_cast<std::int32_t>(format_.samplesPerSec);
    r.format = s.format;
    r.mp3 = s.mp3;
    return r;
}

// The header goes in at once, with empty sizes, so that a file left open by a crash is still
// a recognisable WAV file whose sizes PatchWavSizes can set from its length.
void PcmRecordingWriter::openAudio(OpenFile& f) const
{
    // Readable too: a file whose folder is removed under it is copied back from this handle.
    platform::FileDescriptor fd(::open(f.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.Valid())
        throw std::system_error(errno, std::generic_category(), "Cannot create the recording " + f.path);
    const WavHeader::Bytes header = WavHeader::Build(format_, 0);
    if (WriteAll(fd.Get(), header.data(), header.size()) != header.size()) {
        const int err = errno;
        fd.Close();
        ::unlink(f.path.c_str());
        throw std::system_error(err, std::generic_category(), "Cannot write the recording " + f.path);
    }
    f.fd = std::move(fd);
}

int PcmRecordingWriter::Write(const void* buffer, int n, int level)
{
    return Write(buffer, n, level, CaptureTime::Now(clock_));
}

int PcmRecordingWriter::Write(const void* buffer, int n, int level, const CaptureTime& time)
{
    return write({buffer, n, Block::Kind::Copy, 0}, level, time);
}

int PcmRecordingWriter::WriteHeld(const void* buffer, int n, int level, const CaptureTime& time, std::uint64_t position)
{
    return write({buffer, n, batch_.fromRing ? Block::Kind::Held : Block::Kind::Copy, position}, level, time);
}

std::uint64_t PcmRecordingWriter::HeldFrom() const
{
    return std::min(current_.heldFrom, previous_.heldFrom);
}

// A disk that is full ends no file here: the next block finds it full and says so.
void PcmRecordingWriter::WriteBatches()
{
    flush(previous_, true);
    flush(current_, true);
}

int PcmRecordingWriter::write(const Block& b, int level, const CaptureTime& time)
{
    if (!recording_)
        return 0;
    if (current_.timeFromFirstBlock)
        restamp(time);
    if (time.tickMs - splitStartTick_ >= intervalMs(current_))
        split(time);
    if (overlapping_) {
        // The previous file runs on for the overlap it was opened with.
        if (time.tickMs - overlapStartTick_ < static_cast<std::int64_t>(previous_.settings->overlapSeconds) * 1000) {
            previous_.peak = std::max(previous_.peak, level);
            append(previous_, b, time);
        } else {
            FinishOverlap();
        }
    }
    current_.peak = std::max(current_.peak, level);
    append(current_, b, time);
    return b.n;
}

void PcmRecordingWriter::WriteSilence(std::int64_t samples, const CaptureTime& time)
{
    static const std::int16_t kZeros[4096] = {};
    const int channels = std::max<int>(1, format_.channels);
    std::int64_t done = 0;
    // In pieces that each carry their own time, so a long gap still splits where it should.
    while (recording_ && done < samples) {
        const std::int64_t piece = std::min<std::int64_t>(samples - done, 4096 - 4096 % channels);
        write({kZeros, static_cast<int>(piece * 2), batch_.fromRing ? Block::Kind::Lasting : Block::Kind::Copy, 0}, 0,
              time.After(done / channels, format_.samplesPerSec));
        done += piece;
    }
}

// The block that makes the split goes to the new file (and during an overlap to the previous
// file too). A file that cannot be closed properly is reported and recording goes on.
void PcmRecordingWriter::split(const CaptureTime& time)
{
    // Held here: the file that carries them closes below.
    const std::shared_ptr<const RecordingSettings> settings = current_.settings;
    // Aligned files run from boundary to boundary; the others from their own start.
    const std::int64_t nextReference = settings->timeAlign ? splitStartTick_ + intervalMs(current_) : time.tickMs;
    if (settings->overlapSeconds <= 0) {
        recording_ = false;
        try {
            closeFile(current_, CloseKind::SplitEnd);
        } catch (...) {
            reportCloseError(std::current_exception());
        }
        open(time, false, true);
        splitStartTick_ = nextReference;
        return;
    }
    // Only one previous file can run on: when the overlap is as long as the interval, the
    // older one is finished here so that no file is left open and never handed on.
    if (overlapping_) {
        try {
            FinishOverlap();
        } catch (...) {
            reportCloseError(std::current_exception());
        }
    }
    previous_ = std::move(current_);
    current_ = OpenFile{};
    overlapStartTick_ = time.tickMs;
    recording_ = false;
    overlapping_ = true;
    try {
        open(time, false, true);
    } catch (...) {
        // Without a current file nothing reaches the previous one either: close it now.
        try {
            FinishOverlap();
        } catch (...) {
            reportCloseError(std::current_exception());
        }
        throw;
    }
    splitStartTick_ = nextReference;
}

// The block joins its file's batch, which goes to the disk once it is full or holds a bound's
// worth of audio; a block larger than the whole batch goes out on its own, after the batch.
void PcmRecordingWriter::append(OpenFile& f, const Block& b, const CaptureTime& time)
{
    if (b.n <= 0 || !f.fd.Valid())
        return;
    const int channels = std::max<int>(1, format_.channels);
    const CaptureTime end = EndAfterClockSteps(f.start, time.After(b.n / 2 / channels, format_.samplesPerSec));
    if (time.tickMs - f.checkedTick >= kPresenceCheckMs) {
        f.checkedTick = time.tickMs;
        restoreIfRemoved(f);
    }
    const auto size = static_cast<std::size_t>(b.n);
    if (batchFull(f, b))
        flush(f, false);
    f.end = end;
    if (!batch_.Batched() || size > batch_.bytes) {
        iovec one{const_cast<void*>(b.buffer), size};
        writeOut(f, &one, 1, size, false);
        return;
    }
    if (f.batchBytes == 0)
        f.batchStart = time;
    auto* at = static_cast<std::uint8_t*>(const_cast<void*>(b.buffer));
    if (b.kind == Block::Kind::Copy) {
        // Within the reserve: the copies already referred to stay where they are.
        const auto* bytes = static_cast<const std::uint8_t*>(b.buffer);
        f.copies.insert(f.copies.end(), bytes, bytes + size);
        at = f.copies.data() + f.copies.size() - size;
    } else if (b.kind == Block::Kind::Held && f.heldFrom == kNothingHeld) {
        f.heldFrom = b.position;
    }
    if (!f.pieces.empty() && static_cast<std::uint8_t*>(f.pieces.back().iov_base) + f.pieces.back().iov_len == at)
        f.pieces.back().iov_len += size;
    else
        f.pieces.push_back({at, size});
    f.batchBytes += size;
    if (f.batchBytes >= batch_.bytes || f.end.tickMs - f.batchStart.tickMs >= batch_.ms)
        flush(f, false);
}

// Whether the batch must go out before b joins it: it would outgrow the batch's bytes or its
// pieces, or hold more of the caller's stream than the caller keeps for it.
bool PcmRecordingWriter::batchFull(const OpenFile& f, const Block& b) const
{
    if (f.batchBytes + static_cast<std::size_t>(b.n) > batch_.bytes || f.pieces.size() == f.pieces.capacity())
        return true;
    return b.kind == Block::Kind::Held && f.heldFrom != kNothingHeld &&
           b.position + static_cast<std::uint64_t>(b.n) / 2 - f.heldFrom > HoldSamples();
}

// Writes the batch, which is empty afterwards whatever the disk did.
void PcmRecordingWriter::flush(OpenFile& f, bool closing)
{
    if (f.batchBytes == 0)
        return;
    struct Emptied {
        OpenFile& f;
        ~Emptied()
        {
            f.pieces.clear();
            f.copies.clear();
            f.batchBytes = 0;
            f.heldFrom = kNothingHeld;
        }
    } emptied{f};
    writeOut(f, f.pieces.data(), f.pieces.size(), f.batchBytes, closing);
}

// Writes the n bytes of the pieces, ending at f.end. A short write must neither leave half a
// frame in the file (everything after it would be shifted by a sample) nor shorten the file's
// timeline: what the disk refused is filled with silence as soon as it takes data again, with
// a log line giving the gap's length. The user hears of the failure once per file, without the
// writer waiting.
void PcmRecordingWriter::writeOut(OpenFile& f, iovec* pieces, std::size_t count, std::size_t n, bool closing)
{
    const std::uint64_t align = std::max<std::uint64_t>(1, format_.blockAlign);
    const std::uint64_t sizeBefore = f.dataSize;
    std::size_t took = 0;
    if (fillLostBytes(f))
        took = WriteAll(f.fd.Get(), pieces, count);
    if (took == n) {
        f.dataSize += took;
        f.written = f.end;
        return;
    }
    const int err = errno;
    std::uint64_t kept = f.dataSize + took;
    kept -= kept % align;
    const off_t end = static_cast<off_t>(WavHeader::kSize + kept);
    const bool full = err == ENOSPC || err == EDQUOT;
    if (full) {
        // Silence owed to a full disk would only fill it again the moment it has room: the
        // file ends with the whole frames it took, and the caller closes it (a file already
        // closing just ends there).
        if (::ftruncate(f.fd.Get(), end) == 0)
            f.dataSize = kept;
        f.end = f.written.After(static_cast<std::int64_t>((f.dataSize - sizeBefore) / align), format_.samplesPerSec);
        f.diskFull = true;
    } else if (::ftruncate(f.fd.Get(), end) == 0 && ::lseek(f.fd.Get(), end, SEEK_SET) == end) {
        f.lostBytes += f.dataSize + n - kept;
        f.dataSize = kept;
    } else {
        f.dataSize = std::min<std::uint64_t>(f.dataSize + took, kept);
    }
    f.written = f.end;
    if (full && !closing)
        throw std::system_error(err, std::generic_category(), std::string(kWriteErrorText) + ": " + f.path);
    if (!f.writeFailed) {
        f.writeFailed = true;
        common::WriteLog(std::string(kWriteErrorText) + ": " + f.path + " (" + std::generic_category().message(err) +
                         ")");
        common::Sink().ShowError("ORVA", kWriteErrorText);
    }
}

// True when nothing is missing (any more) before the next block.
bool PcmRecordingWriter::fillLostBytes(OpenFile& f)
{
    if (f.lostBytes == 0)
        return true;
    static const std::uint8_t kZeros[8192] = {};
    const std::uint64_t gap = f.lostBytes;
    while (f.lostBytes > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(f.lostBytes, sizeof kZeros));
        const std::size_t took = WriteAll(f.fd.Get(), kZeros, piece);
        f.dataSize += took;
        f.lostBytes -= took;
        if (took < piece)
            return false; // still full: the rest waits for the next block
    }
    common::WriteLog(GapText(name_, static_cast<double>(gap) / std::max<std::uint32_t>(1, format_.avgBytesPerSec)) +
                     " (" + f.path + ")");
    return true;
}

// Told once per file, like a write error: a copy that failed is tried again at the next check.
void PcmRecordingWriter::restoreIfRemoved(OpenFile& f)
{
    try {
        RemovedFolders::RestoreIfRemoved(f.fd, f.path);
    } catch (const std::exception& e) {
        if (!f.restoreFailed)
            common::WriteLog(std::string(kWriteErrorText) + ": " + e.what());
        f.restoreFailed = true;
    }
}

void PcmRecordingWriter::Stop()
{
    std::exception_ptr firstError;
    if (overlapping_) {
        try {
            FinishOverlap();
        } catch (...) {
            firstError = std::current_exception();
        }
    }
    if (recording_) {
        recording_ = false;
        try {
            closeFile(current_, CloseKind::EndOfRecording);
        } catch (...) {
            if (firstError)
                reportCloseError(std::current_exception());
            else
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
}

void PcmRecordingWriter::FinishOverlap()
{
    if (!overlapping_)
        return;
    overlapping_ = false;
    // The previous file of an overlap was cut by a split, not ended by silence.
    closeFile(previous_, CloseKind::SplitEnd);
}

// The header then promises exactly the bytes on the disk; silence still owed to a file whose
// disk never came back is given up.
void PcmRecordingWriter::finishAudio(OpenFile& f)
{
    if (!f.fd.Valid())
        return;
    restoreIfRemoved(f);
    flush(f, true);
    const WavHeader::Bytes header = WavHeader::Build(format_, f.dataSize);
    const bool headerOk = ::pwrite(f.fd.Get(), header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    const int headerErr = errno;
    const bool closeOk = f.fd.Close();
    if (!headerOk || !closeOk) {
        // The file keeps its opening header; the queue can still repair it from its length.
        common::WriteLog("Cannot finish the recording " + f.path + ": " +
                         std::generic_category().message(headerOk ? errno : headerErr));
    }
}

void PcmRecordingWriter::closeFile(OpenFile& f, CloseKind kind)
{
    finishAudio(f);
    if (f.diskFull && f.dataSize == 0) {
        // Opened when the disk had room, full before its first block: nothing to keep.
        ::unlink(f.path.c_str());
        ::unlink(f.sidecarPath.c_str());
        return;
    }
    // A sidecar removed with its data folder while the audio file lives on is written again
    // from what the writer knows. One removed on its own, its folder still the same, or with
    // its audio file, was deleted on purpose and stays deleted.
    const std::string sidecarFolder = RemovedFolders::FolderOf(f.sidecarPath);
    RemovedFolders::Ensure(sidecarFolder, "The data folder");
    const bool rebuild =
        !platform::PathExists(f.sidecarPath) && platform::PathExists(f.path) && !RemovedFolders::Linked(f.dataFolder);
    f.dataFolder.Close();
    SidecarRecord r = rebuild ? f.record : ReadSidecar(f.sidecarPath);
    r.endTime = f.end.wall;
    r.peakLevel = f.peak;
    r.status = static_cast<std::int32_t>(common::SidecarStatus::Closed);
    if (rebuild) {
        CreateSidecar(f.sidecarPath, r);
        common::WriteLog("The sidecar of " + f.path + " was missing and was written again");
    } else {
        WriteSidecar(f.sidecarPath, r);
    }
    record_ = r;
    if (!ruleApplies()) {
        handOn(f.sidecarPath);
        return;
    }
    if (kind == CloseKind::SplitEnd) {
        // A piece of a longer utterance: kept once the utterance is long enough, held until
        // then.
        heldPieces_.push_back(f.sidecarPath);
        if (utteranceKept_ || utteranceLongEnough(r.endTime))
            settleUtterance(true);
        utteranceKept_ = utteranceKept_ || heldPieces_.empty();
        return;
    }
    heldPieces_.push_back(f.sidecarPath);
    settleUtterance(utteranceKept_ || utteranceLongEnough(r.endTime));
    utteranceKept_ = false;
}

bool PcmRecordingWriter::ruleApplies() const
{
    return owner_ && owner_->RecordMode() == common::RecordMode::Voice && owner_->MinimumLength() > 0;
}

// A voice-activated utterance ends with the detect time of silence, so its length less the
// detect time is the part up to the last loud block.
bool PcmRecordingWriter::utteranceLongEnough(double end) const
{
    const long long seconds = platform::MsBetween(utteranceStart_, end) / 1000;
    return seconds - owner_->DetectTime() > owner_->MinimumLength();
}

// Hands on (or deletes, for an utterance too short to keep) every piece held so far.
void PcmRecordingWriter::settleUtterance(bool keep)
{
    std::exception_ptr firstError;
    for (const std::string& piece : heldPieces_) {
        try {
            if (keep)
                handOn(piece);
            else
                DeleteRecording(piece);
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    heldPieces_.clear();
    if (firstError)
        std::rethrow_exception(firstError);
}

void PcmRecordingWriter::handOn(const std::string& sidecarPath)
{
    if (onFileDone_)
        onFileDone_->Add(sidecarPath);
    common::Sink().FileFinished(owner_ ? owner_->ChannelIndex() : -1, sidecarPath);
}

void PcmRecordingWriter::reportCloseError(std::exception_ptr error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        common::WriteLog(std::string("Error closing a recording of ") + name_ + ": " + e.what());
        common::Sink().ShowError("ORVA", e.what());
    } catch (...) {
        common::WriteLog("Error closing a recording of " + name_);
    }
}

} // namespace orva::engine
