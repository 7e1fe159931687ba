#include "engine/WAVwriter.h"

#include "config/NamingRule.h"
#include "engine/FinishedFileSink.h"
#include "engine/WavHeader.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "common/EventLog.h"
#include "common/EventSink.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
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

double Now() { return platform::CurrentClock().Now(); }

// Whole milliseconds between two day counts. Rounding to the millisecond first keeps a clock
// that adds up small steps from reading 60 s as 59.999... s.
long long MsBetween(double a, double b)
{
    return std::llround(std::fabs(b - a) * platform::kSecondsPerDay * 1000.0);
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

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

} // namespace

WAVwriter::WAVwriter(const Owner* owner, const config::WaveFormatEx& format, FinishedFileSink* onFileDone)
    : owner_(owner), format_(format), onFileDone_(onFileDone)
{
}

WAVwriter::~WAVwriter()
{
    try {
        Stop();
    } catch (...) {
        reportCloseError(std::current_exception());
    }
}

double WAVwriter::AlignedTime(double when, int splitInterval)
{
    const platform::DateParts p = platform::DecodeDateTime(when);
    const int step = kAlignStepMinutes[static_cast<std::size_t>(
        config::ClampIndex(splitInterval, static_cast<int>(kAlignStepMinutes.size())))];
    const int back = (p.minute % step) * 60 + p.second;
    return when - back / platform::kSecondsPerDay;
}

double WAVwriter::AlignedNow() { return AlignedTime(Now(), config::config.SplitInterval); }

void WAVwriter::Start(const std::string& folder, const std::string& name)
{
    if (recording_)
        return;
    if (folder.empty())
        throw std::invalid_argument("No folder is set for the recordings of " + name);
    const double now = Now();
    folder_ = WithoutTrailingSlashes(folder);
    name_ = name;

    OpenFile f;
    choosePaths(now, f);
    const SidecarRecord record = newRecord(now, f.path);
    CreateSidecar(f.sidecarPath, record);
    try {
        openAudio(f);
    } catch (...) {
        // A record of a recording that never existed would only mislead the browser.
        ::unlink(f.sidecarPath.c_str());
        throw;
    }
    record_ = record;
    current_ = std::move(f);
    startTime_ = now;
    recording_ = true;
    splitStart_ = config::config.TimeAlign ? AlignedTime(now, config::config.SplitInterval) : now;
}

// A name already taken, by a recording file or by a sidecar (which outlives its audio file's
// compression), gets a number: replacing it would destroy a recording that may still be in
// the queue or, with a rule without seconds, the previous file of a running overlap.
void WAVwriter::choosePaths(double now, OpenFile& f) const
{
    const std::string base = config::ExpandNamingRuleAt(name_, config::config.Mask.get(), now);
    const std::string dataFolder = config::config.DataFolder.get();
    for (int n = 1; n <= 9999; ++n) {
        const std::string suffix = n == 1 ? std::string() : "-" + std::to_string(n);
        std::string path = FitPath(folder_, base, suffix);
        std::string sidecar = SidecarPathFor(path, dataFolder);
        if (!Exists(path) && !Exists(sidecar)) {
            f.path = std::move(path);
            f.sidecarPath = std::move(sidecar);
            return;
        }
    }
    throw std::runtime_error("No free file name for the recording " + folder_ + "/" + base);
}

SidecarRecord WAVwriter::newRecord(double now, const std::string& audioPath) const
{
    const config::TConfig& c = config::config;
    SidecarRecord r;
    r.version = 2;
    r.startTime = now;
    r.endTime = now;
    r.peakLevel = 0;
    r.status = SidecarRecord::kRecording;
    r.outputKind = c.Codec;
    r.channelName = CutText(name_, SidecarRecord::kNameMax);
    r.audioPath = audioPath;
    r.sampleRate = static_cast<std::int32_t>(format_.samplesPerSec);
    r.format = c.Format.get();
    r.mp3 = {c.Mode, c.VBRMax, c.Bitrate, c.AvgBitrate, c.VBRQuality, c.CRC};
    return r;
}

// The header goes in at once, with empty sizes, so that a file left open by a crash is still
// a recognisable WAV file whose sizes PatchWavSizes can set from its length.
void WAVwriter::openAudio(OpenFile& f) const
{
    f.fd = ::open(f.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (f.fd < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot create the recording " + f.path);
    const WavHeader::Bytes header = WavHeader::Build(format_, 0);
    if (WriteAll(f.fd, header.data(), header.size()) != header.size()) {
        const int err = errno;
        ::close(f.fd);
        f.fd = -1;
        ::unlink(f.path.c_str());
        throw std::system_error(err, std::generic_category(), "Cannot write the recording " + f.path);
    }
}

int WAVwriter::Write(const void* buffer, int n, int level)
{
    if (!recording_)
        return 0;
    const double now = Now();
    const int intervalMinutes = config::SplitMinutesFromIndex(config::config.SplitInterval);
    if (MsBetween(splitStart_, now) / 60000 >= intervalMinutes)
        split(now);
    if (overlapping_) {
        if (MsBetween(overlapStart_, now) / 1000 < config::config.Overlap) {
            previous_.peak = std::max(previous_.peak, level);
            append(previous_, buffer, n);
        } else {
            FinishOverlap();
        }
    }
    current_.peak = std::max(current_.peak, level);
    append(current_, buffer, n);
    return n;
}

// The block that makes the split goes to the new file (and during an overlap to the previous
// file too). A file that cannot be closed properly is reported and recording goes on.
void WAVwriter::split(double now)
{
    const double boundary =
        splitStart_ + config::SplitMinutesFromIndex(config::config.SplitInterval) / (24.0 * 60.0);
    if (config::config.Overlap <= 0) {
        try {
            Stop();
        } catch (...) {
            reportCloseError(std::current_exception());
        }
        Start(folder_, name_);
        keepAlignment(boundary);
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
    overlapStart_ = now;
    recording_ = false;
    overlapping_ = true;
    try {
        Start(folder_, name_);
    } catch (...) {
        // Without a current file nothing reaches the previous one either: close it now.
        try {
            FinishOverlap();
        } catch (...) {
            reportCloseError(std::current_exception());
        }
        throw;
    }
    keepAlignment(boundary);
}

// A split is due a fraction of a millisecond early when the clock reads just short of the
// boundary; aligning that moment would go back a whole step and cut the next file after a
// second. Aligned files therefore run from boundary to boundary.
void WAVwriter::keepAlignment(double boundary)
{
    if (recording_ && config::config.TimeAlign && splitStart_ < boundary)
        splitStart_ = boundary;
}

// A short write must neither leave half a frame in the file (everything after it would be
// shifted by a sample) nor let the header promise bytes that are not there; the user hears of
// it once per file, without the capture thread waiting.
void WAVwriter::append(OpenFile& f, const void* buffer, int n)
{
    if (n <= 0 || f.fd < 0)
        return;
    const std::size_t took = WriteAll(f.fd, buffer, static_cast<std::size_t>(n));
    if (took == static_cast<std::size_t>(n)) {
        f.dataSize += took;
        return;
    }
    const int err = errno;
    const std::uint64_t align = std::max<std::uint64_t>(1, format_.blockAlign);
    std::uint64_t kept = f.dataSize + took;
    kept -= kept % align;
    const off_t end = static_cast<off_t>(WavHeader::kSize + kept);
    if (::ftruncate(f.fd, end) == 0 && ::lseek(f.fd, end, SEEK_SET) == end)
        f.dataSize = kept;
    else
        f.dataSize = std::min<std::uint64_t>(f.dataSize + took, kept);
    if (!f.writeFailed) {
        f.writeFailed = true;
        common::WriteLog(std::string(kWriteErrorText) + ": " + f.path + " (" +
                        std::generic_category().message(err) + ")");
        common::Sink().ShowError("ORVA", kWriteErrorText);
    }
}

void WAVwriter::Stop()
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
            closeFile(current_, true);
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

void WAVwriter::FinishOverlap()
{
    if (!overlapping_)
        return;
    overlapping_ = false;
    // The previous file of an overlap was cut by a split, not ended by silence, so the
    // minimum-length rule does not apply to it.
    closeFile(previous_, false);
}

// The header then promises exactly the bytes on the disk.
void WAVwriter::finishAudio(OpenFile& f)
{
    if (f.fd < 0)
        return;
    const WavHeader::Bytes header = WavHeader::Build(format_, f.dataSize);
    const bool headerOk = ::pwrite(f.fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    const int headerErr = errno;
    const bool closeOk = ::close(f.fd) == 0;
    f.fd = -1;
    if (!headerOk || !closeOk) {
        // The file keeps its opening header; the queue can still repair it from its length.
        common::WriteLog("Cannot finish the recording " + f.path + ": " +
                        std::generic_category().message(headerOk ? errno : headerErr));
    }
}

void WAVwriter::closeFile(OpenFile& f, bool applyMinimumLength)
{
    finishAudio(f);
    SidecarRecord r = ReadSidecar(f.sidecarPath);
    r.endTime = Now();
    r.peakLevel = f.peak;
    r.status = SidecarRecord::kClosed;
    WriteSidecar(f.sidecarPath, r);
    record_ = r;
    if (applyMinimumLength && tooShort(r)) {
        DeleteRecording(f.sidecarPath);
        return;
    }
    if (onFileDone_)
        onFileDone_->Add(f.sidecarPath);
}

// A voice-activated file ends with the detect time of silence, so its length less the detect
// time is the part up to the last loud block.
bool WAVwriter::tooShort(const SidecarRecord& r) const
{
    if (!owner_ || owner_->RecordMode() != 0 || owner_->MinimumLength() <= 0)
        return false;
    const long long seconds = MsBetween(r.startTime, r.endTime) / 1000;
    return seconds - owner_->DetectTime() <= owner_->MinimumLength();
}

void WAVwriter::reportCloseError(std::exception_ptr error) const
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
