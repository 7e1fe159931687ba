/*
 * Turns a SidecarRecord into exactly kSize little-endian bytes at fixed offsets and back, judges
 * whether raw bytes can be a real record, derives and lists sidecar paths, and creates, reads,
 * updates and deletes sidecar files. Encode feeds WriteRecordAt, which puts the bytes at offset 0
 * with pwrite; ReadUnlocked reads exactly kSize bytes and hands them to Decode. ReadSidecar,
 * WriteSidecar and DeleteRecording take FileAccessMutex::Shared() themselves. The *Locked pair
 * expects the caller to hold it, and CreateSidecar takes no lock.
 */
#include "engine/Sidecar.h"

#include "engine/FileAccessMutex.h"
#include "platform/FileDescriptor.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace orva::engine {

namespace {

// Field offsets of the record on disk.
constexpr std::size_t kVersionAt = 0;
// Each offset is the previous one plus that field's width: 4 for an int32 and 8 for a double, so
// the start time covers bytes 4..11 and the end time 12..19.
constexpr std::size_t kStartAt = 4;
constexpr std::size_t kEndAt = 12;
constexpr std::size_t kPeakAt = 20;
constexpr std::size_t kStatusAt = 24;
constexpr std::size_t kOutputKindAt = 28;
constexpr std::size_t kNameAt = 32;
// A short string takes one length byte plus its maximum, so the name field covers 32 + 1 + 128 =
// 161 bytes up to the path, and the path covers 161 + 1 + 255 = 417 bytes up to the rate.
constexpr std::size_t kPathAt = 161;
constexpr std::size_t kRateAt = 417;
constexpr std::size_t kFormatAt = 421;
constexpr std::size_t kMp3ModeAt = 952;
constexpr std::size_t kMp3VbrMaxAt = 956;
constexpr std::size_t kMp3BitrateAt = 960;
constexpr std::size_t kMp3AvgBitrateAt = 964;
constexpr std::size_t kMp3QualityAt = 968;
constexpr std::size_t kMp3CrcAt = 972;
// Changing config::kFormatSize without moving the MP3 offsets stops the build instead of silently
// overlapping fields.
static_assert(kFormatAt + config::kFormatSize == kMp3ModeAt);
// The CRC flag is a single byte and the last one of the record.
static_assert(kMp3CrcAt + 1 == SidecarRecord::kSize);

void PutI32(std::uint8_t* p, std::int32_t v)
{
    platform::PutLE32(p, static_cast<std::uint32_t>(v));
}
std::int32_t GetI32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(platform::GetLE32(p));
}

// The double's bit pattern is copied unchanged and written low half first, so its 8 bytes are
// little-endian on any host.
void PutF64(std::uint8_t* p, double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    platform::PutLE32(p, static_cast<std::uint32_t>(bits));
    platform::PutLE32(p + 4, static_cast<std::uint32_t>(bits >> 32));
}

double GetF64(const std::uint8_t* p)
{
    const std::uint64_t bits = platform::GetLE32(p) | (std::uint64_t(platform::GetLE32(p + 4)) << 32);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// A length byte followed by the text; the bytes after the text keep whatever they held.
void PutShortString(std::uint8_t* p, const std::string& s, std::size_t maxBytes)
{
    // The cut text is never longer than maxBytes, so its length fits the single byte for both
    // kNameMax (128) and kPathMax (255).
    const std::string cut = CutText(s, maxBytes);
    p[0] = static_cast<std::uint8_t>(cut.size());
    std::memcpy(p + 1, cut.data(), cut.size());
}

// A damaged length byte can claim more than the field holds; never read past the field.
std::string GetShortString(const std::uint8_t* p, std::size_t maxBytes)
{
    // For example, a name field whose length byte reads 200 yields only 128 bytes.
    const std::size_t n = std::min<std::size_t>(p[0], maxBytes);
    return std::string(reinterpret_cast<const char*>(p + 1), n);
}

[[noreturn]] void ThrowErrno(const std::string& what, const std::string& path)
{
    throw std::system_error(errno, std::generic_category(), what + " " + path);
}

// Writes the whole record at the start of an open file; short writes are errors.
void WriteRecordAt(int fd, const SidecarRecord& record, const std::string& path)
{
    const SidecarRecord::Bytes bytes = record.Encode();
    std::size_t done = 0;
    // pwrite at offset done resumes after a partial write and never depends on the descriptor's
    // file position.
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 leaves errno unset, so ENOSPC is set to give the thrown error
            // a reason.
            if (n == 0)
                errno = ENOSPC;
            ThrowErrno("Cannot write the sidecar", path);
        }
        done += static_cast<std::size_t>(n);
    }
}

SidecarRecord ReadUnlocked(const std::string& path)
{
    platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid())
        ThrowErrno("Cannot open the sidecar", path);
    SidecarRecord::Bytes bytes{};
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno("Cannot read the sidecar", path);
        // End of file before kSize bytes means a truncated record, which has no errno to report.
        if (n == 0)
            throw std::runtime_error("The sidecar is shorter than a record: " + path);
        done += static_cast<std::size_t>(n);
    }
    return SidecarRecord::Decode(bytes);
}

} // namespace

// For example, "aé" is the bytes 61 C3 A9. With maxBytes 2, s[2] is the continuation byte A9, so n
// steps back to 1 and the result is "a". Reading s[n] is in range because the size exceeds
// maxBytes here.
std::string CutText(const std::string& s, std::size_t maxBytes)
{
    if (s.size() <= maxBytes)
        return s;
    std::size_t n = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}

SidecarRecord::Mp3Block SidecarRecord::EncoderBlockOf(const config::SettingsRecord& c)
{
    switch (c.Codec) {
    case kOpus: return {0, 0, c.OpusBitrate, 0, c.OpusComplexity, false};
    case kFlac: return {0, 0, 0, 0, c.FlacLevel, false};
    // This default case covers kMp3, kCodecWav and any other codec value, which all keep the plain
    // MP3 settings.
    default: return {c.Mode, c.VBRMax, c.Bitrate, c.AvgBitrate, c.VBRQuality, c.CRC};
    }
}

const char* SidecarRecord::CompressedExtension(int outputKind)
{
    switch (outputKind) {
    case kCodecWav: return nullptr;
    case kOpus: return ".opus";
    case kFlac: return ".flac";
    default: return ".mp3";
    }
}

const char* SidecarRecord::FormatName(int outputKind)
{
    switch (outputKind) {
    case kCodecWav: return "WAV";
    case kOpus: return "Opus";
    case kFlac: return "FLAC";
    default: return "MP3";
    }
}

SidecarRecord::Bytes SidecarRecord::Encode() const
{
    // The array starts zeroed, so the bytes after each short string's text, and any unused field
    // bytes, are written as zeros.
    Bytes b{};
    PutI32(&b[kVersionAt], version);
    PutF64(&b[kStartAt], startTime);
    PutF64(&b[kEndAt], endTime);
    PutI32(&b[kPeakAt], peakLevel);
    PutI32(&b[kStatusAt], status);
    PutI32(&b[kOutputKindAt], outputKind);
    PutShortString(&b[kNameAt], channelName, kNameMax);
    PutShortString(&b[kPathAt], audioPath, kPathMax);
    PutI32(&b[kRateAt], sampleRate);
    std::memcpy(&b[kFormatAt], format.data(), format.size());
    PutI32(&b[kMp3ModeAt], mp3.Mode);
    PutI32(&b[kMp3VbrMaxAt], mp3.VBRMax);
    PutI32(&b[kMp3BitrateAt], mp3.Bitrate);
    PutI32(&b[kMp3AvgBitrateAt], mp3.AvgBitrate);
    PutI32(&b[kMp3QualityAt], mp3.VBRQuality);
    // Only 0 or 1 is written. Decode accepts any nonzero byte as true.
    b[kMp3CrcAt] = mp3.CRC ? 1 : 0;
    return b;
}

SidecarRecord SidecarRecord::Decode(const Bytes& b)
{
    SidecarRecord r;
    r.version = GetI32(&b[kVersionAt]);
    r.startTime = GetF64(&b[kStartAt]);
    r.endTime = GetF64(&b[kEndAt]);
    r.peakLevel = GetI32(&b[kPeakAt]);
    r.status = GetI32(&b[kStatusAt]);
    r.outputKind = GetI32(&b[kOutputKindAt]);
    r.channelName = GetShortString(&b[kNameAt], kNameMax);
    r.audioPath = GetShortString(&b[kPathAt], kPathMax);
    r.sampleRate = GetI32(&b[kRateAt]);
    std::memcpy(r.format.data(), &b[kFormatAt], r.format.size());
    r.mp3.Mode = GetI32(&b[kMp3ModeAt]);
    r.mp3.VBRMax = GetI32(&b[kMp3VbrMaxAt]);
    r.mp3.Bitrate = GetI32(&b[kMp3BitrateAt]);
    r.mp3.AvgBitrate = GetI32(&b[kMp3AvgBitrateAt]);
    r.mp3.VBRQuality = GetI32(&b[kMp3QualityAt]);
    r.mp3.CRC = b[kMp3CrcAt] != 0;
    return r;
}

namespace {

// Day counts of 0001-01-01 and of the day after 9999-12-31.
constexpr double kFirstDay = -693593;
constexpr double kPastLastDay = 2958466;

bool isMoment(double dayCount)
{
    return dayCount >= kFirstDay && dayCount < kPastLastDay; // false for NaN too
}

bool textFits(const std::uint8_t* p, std::size_t maxBytes)
{
    // memchr looks only at the claimed text, so an empty text (length 0) always passes the NUL
    // check.
    return p[0] <= maxBytes && std::memchr(p + 1, 0, p[0]) == nullptr;
}

} // namespace

const char* SidecarRecord::Implausible(const Bytes& b)
{
    // The checks run in this order and only the first failing one is reported.
    if (!textFits(&b[kNameAt], kNameMax))
        return "damaged channel name";
    if (!textFits(&b[kPathAt], kPathMax))
        return "damaged audio path";
    if (!isMoment(GetF64(&b[kStartAt])) || !isMoment(GetF64(&b[kEndAt])))
        return "impossible start or end time";
    return nullptr;
}

std::string SidecarPathFor(const std::string& audioPath, const std::string& dataFolder)
{
    // For example, "/rec/ch1.wav" with dataFolder "/data" gives "/data/ch1.orva". Only the last
    // dot is cut, so "a.b.wav" becomes "a.b.orva", and a name with no dot keeps its whole name.
    const std::size_t slash = audioPath.find_last_of('/');
    std::string name = slash == std::string::npos ? audioPath : audioPath.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return dataFolder + "/" + name + ".orva";
}

// Hidden files and anything that is not a plain file are no sidecars of ours.
std::vector<std::string> SidecarFilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        std::error_code ec;
        // The error_code overload turns an entry that vanished or cannot be examined into false
        // instead of an exception. Only failures of the listing itself throw.
        if (!name.empty() && name[0] != '.' && entry.path().extension() == ".orva" && entry.is_regular_file(ec))
            files.push_back(folder + "/" + name);
    }
    return files;
}

void CreateSidecar(const std::string& path, const SidecarRecord& record)
{
    // O_TRUNC makes an existing file at this path lose its old contents before the new record is
    // written.
    platform::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.Valid())
        ThrowErrno("Cannot create the sidecar", path);
    // A full disk takes the name but not the record: an empty or cut-off sidecar left behind
    // would be an unreadable record, and its name would push every retry to the next number.
    try {
        WriteRecordAt(file.Get(), record, path);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    if (!file.Close()) {
        // unlink can overwrite errno, so the close error is saved and restored for the exception.
        const int err = errno;
        ::unlink(path.c_str());
        errno = err;
        ThrowErrno("Cannot write the sidecar", path);
    }
}

SidecarRecord ReadSidecar(const std::string& path)
{
    std::lock_guard lock(FileAccessMutex::Shared());
    return ReadUnlocked(path);
}

SidecarRecord ReadSidecarLocked(const std::string& path)
{
    return ReadUnlocked(path);
}

void WriteSidecar(const std::string& path, const SidecarRecord& record)
{
    std::lock_guard lock(FileAccessMutex::Shared());
    WriteSidecarLocked(path, record);
}

void WriteSidecarLocked(const std::string& path, const SidecarRecord& record)
{
    // In place and never created: a record deleted meanwhile must stay deleted.
    platform::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!file.Valid())
        ThrowErrno("Cannot open the sidecar", path);
    // Only the first kSize bytes are overwritten. The file is not truncated, so anything past the
    // record stays.
    WriteRecordAt(file.Get(), record, path);
    if (!file.Close())
        ThrowErrno("Cannot write the sidecar", path);
}

void DeleteRecording(const std::string& sidecarPath)
{
    std::lock_guard lock(FileAccessMutex::Shared());
    // The record is read first because the audio path is known only from it, and the sidecar is
    // about to be removed.
    const SidecarRecord record = ReadUnlocked(sidecarPath);
    if (::unlink(sidecarPath.c_str()) != 0)
        ThrowErrno("Cannot delete the sidecar", sidecarPath);
    // The sidecar is already gone at this point. An empty audio path skips the audio file, and one
    // that no longer exists (ENOENT) is not an error.
    if (!record.audioPath.empty() && ::unlink(record.audioPath.c_str()) != 0 && errno != ENOENT)
        ThrowErrno("Cannot delete the recording", record.audioPath);
}

} // namespace orva::engine
