#include "compress/RecordingConverter.h"

#include "platform/FileSystem.h"
#include "compress/CodecWavWriter.h"
#include "compress/DecodableAudio.h"
#include "compress/Downmix.h"
#include "compress/CompressionError.h"
#include "compress/FlacWriter.h"
#include "compress/MP3writer.h"
#include "compress/OpusWriter.h"
#include "compress/Mp3Settings.h"
#include "compress/PcmWavReader.h"
#include "common/EventLog.h"
#include "engine/FileAccessMutex.h"
#include "platform/DateTime.h"
#include "platform/FileDescriptor.h"
#include "Version.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <unistd.h>

namespace orva::compress {

namespace {

using engine::SidecarRecord;

std::string WithExtension(const std::string& path, const char* extension)
{
    return std::filesystem::path(path).replace_extension(extension).string();
}

std::string DisplayName(const std::string& sidecarPath)
{
    return std::filesystem::path(sidecarPath).stem().string();
}

void Log(const std::string& message)
{
    try {
        common::WriteLog(message);
    } catch (const std::exception&) {
    }
}

// A replacement must be on the disk before the file it replaces goes: after a power cut the
// rename or unlink may have reached the disk while the new file's data had not.
void SyncPath(const std::string& path, int flags)
{
    platform::FileDescriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (!fd.Valid())
        throw std::system_error(errno, std::generic_category(), "Cannot open \"" + path + "\"");
    const bool synced = ::fsync(fd.Get()) == 0;
    const int err = errno;
    if (!fd.Close() || !synced)
        throw std::system_error(synced ? errno : err, std::generic_category(), "Cannot write \"" + path + "\"");
}

void SyncFolderOf(const std::string& path)
{
    try {
        SyncPath(std::filesystem::path(path).parent_path().string(), O_RDONLY | O_DIRECTORY);
    } catch (const std::exception&) {
        // The rename is done; only its durability across a power cut is less certain.
    }
}

// The outputs a conversion of this record may have left unpublished; never the recording
// itself, whatever its name.
std::vector<std::string> UnpublishedOutputs(const SidecarRecord& r)
{
    if (r.audioPath.empty())
        return {};
    const char* compressed = SidecarRecord::CompressedExtension(r.outputKind);
    const std::string output = WithExtension(r.audioPath, compressed ? compressed : ".wave");
    if (output == r.audioPath)
        return {};
    return {output};
}

Mp3Settings SettingsOf(const SidecarRecord::Mp3Block& b, int sampleRate)
{
    Mp3Settings s;
    s.Mode = b.Mode;
    s.VBRMax = b.VBRMax;
    s.Bitrate = b.Bitrate;
    s.AvgBitrate = b.AvgBitrate;
    s.VBRQuality = b.VBRQuality;
    s.CRC = b.CRC;
    // The MP3 options accept a minimum bitrate above the maximum, and the encoder aborts the
    // whole process on such an average-bitrate range (at every start again, while the file
    // waits in the queue). The two ends are put in order: the same range, the way round the
    // encoder takes it. CBR does not use the maximum, so its bitrate is left alone.
    const bool ranged = s.Mode == 1 || s.Mode == 2;
    if (ranged &&
        config::BitrateFromIndexAtRate(s.Bitrate, sampleRate) > config::BitrateFromIndexAtRate(s.VBRMax, sampleRate))
        std::swap(s.Bitrate, s.VBRMax);
    return s;
}

RecordingTags TagsOf(const SidecarRecord& r)
{
    return {r.channelName, platform::FormatDateTime("%Y-%m-%dT%H:%M:%S", r.startTime),
            std::string("ORVA ") + platform::kVersionText};
}

// The encoder the record's kind asks for; any kind but 0 that no version knows is MP3, as it
// always was.
std::unique_ptr<EncodedFileWriter> WriterFor(const SidecarRecord& r, const std::string& output, int channels, int rate)
{
    switch (r.outputKind) {
    // The record is outside data: a value the encoder does not take is brought into its range.
    case SidecarRecord::kOpus: {
        const config::OpusSettings opus{std::clamp(r.mp3.Bitrate, config::kOpusBitrateMin, config::kOpusBitrateMax),
                                        std::clamp(r.mp3.VBRQuality, 0, config::kOpusComplexityMax)};
        return std::make_unique<OpusWriter>(output, channels, rate, opus, TagsOf(r));
    }
    case SidecarRecord::kFlac: {
        const config::FlacSettings flac{std::clamp(r.mp3.VBRQuality, 0, config::kFlacLevelMax)};
        return std::make_unique<FlacWriter>(output, channels, rate, flac, TagsOf(r));
    }
    default: return std::make_unique<MP3writer>(output, channels, rate, SettingsOf(r.mp3, rate));
    }
}

std::error_code CauseOf(const std::exception& e)
{
    if (const auto* s = dynamic_cast<const std::system_error*>(&e))
        return s->code();
    if (const auto* m = dynamic_cast<const CompressionError*>(&e))
        return m->Cause;
    return {};
}

std::string Describe(const std::string& what, const std::error_code& cause)
{
    if (!cause)
        return what;
    const std::string reason = cause.message();
    return what.find(reason) == std::string::npos ? what + ": " + reason : what;
}

} // namespace

RecordingConverter::RecordingConverter() : buffer_(kBufferBytes)
{
}

bool RecordingConverter::IsDiskTrouble(const std::error_code& cause)
{
    if (!cause || (cause.category() != std::generic_category() && cause.category() != std::system_category()))
        return false;
    switch (cause.value()) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EIO: return true;
    default: return false;
    }
}

void RecordingConverter::afterChunk()
{
    if (OnChunk)
        OnChunk();
    // Recording threads come first: give up the rest of the time slice after every chunk.
    ::sched_yield();
}

ConversionOutcome RecordingConverter::failedBy(std::error_code cause, const std::string& what)
{
    cause_ = Describe(what, cause);
    return IsDiskTrouble(cause) ? ConversionOutcome::DiskTrouble : ConversionOutcome::Failed;
}

ConversionOutcome RecordingConverter::failedBy(const std::exception& e)
{
    return failedBy(CauseOf(e), e.what());
}

void RecordingConverter::removeOutput()
{
    if (!output_.empty())
        ::unlink(output_.c_str());
    output_.clear();
}

void RecordingConverter::MarkFailed(const std::string& sidecarPath)
{
    std::lock_guard lock(engine::FileAccessMutex::Shared());
    if (!platform::PathExists(sidecarPath))
        return;
    SidecarRecord record = engine::ReadSidecarLocked(sidecarPath);
    record.status = SidecarRecord::kFailed;
    engine::WriteSidecarLocked(sidecarPath, record);
}

// A recording cut before its first block (a crash, a stop at once) has nothing to compress;
// an encoder given nothing writes a file that no player can read.
bool RecordingConverter::deleteIfEmpty()
{
    PcmWavReader reader(record_.audioPath);
    if (!reader.Ok() || reader.HasSamples())
        return false;
    engine::DeleteRecording(sidecarPath_);
    Log("Recording deleted, it holds no audio: " + DisplayName(sidecarPath_));
    return true;
}

ConversionOutcome RecordingConverter::Run(const std::string& sidecarPath)
{
    cause_.clear();
    output_.clear();
    if (!platform::PathExists(sidecarPath)) {
        cause_ = "the sidecar is missing";
        return ConversionOutcome::Failed;
    }
    if (Aborted())
        return ConversionOutcome::Interrupted;
    sidecarPath_ = sidecarPath;
    record_ = engine::ReadSidecar(sidecarPath);
    // Already compressed (listed twice, or compressed before a crash): its audio is no longer
    // PCM, and there is nothing left to do.
    if (record_.status == SidecarRecord::kCompressed)
        return ConversionOutcome::Compressed;
    // What an earlier attempt left when the program died is no part of this one.
    for (const auto& stale : UnpublishedOutputs(record_))
        ::unlink(stale.c_str());
    if (deleteIfEmpty())
        return ConversionOutcome::Empty;
    ConversionOutcome outcome;
    try {
        outcome = convertRecording();
    } catch (const std::exception& e) {
        removeOutput();
        if (failedBy(e) == ConversionOutcome::DiskTrouble)
            return ConversionOutcome::DiskTrouble;
        try {
            MarkFailed(sidecarPath_);
        } catch (...) {
            // The conversion's own error is the one worth reporting.
        }
        throw;
    }
    if (outcome == ConversionOutcome::Compressed && !HoldsDecodableAudio(output_)) {
        cause_ = "the compressed file holds no audio that can be decoded";
        outcome = ConversionOutcome::Failed;
    }
    if (outcome != ConversionOutcome::Compressed) {
        removeOutput();
        if (outcome == ConversionOutcome::Failed)
            MarkFailed(sidecarPath_);
        return outcome;
    }
    return publish();
}

ConversionOutcome RecordingConverter::convertRecording()
{
    return record_.outputKind == SidecarRecord::kCodecWav ? ConvertToWav(record_.audioPath)
                                                          : ConvertToCompressed(record_.audioPath);
}

ConversionOutcome RecordingConverter::ConvertToWav(const std::string& audioPath)
{
    PcmWavReader reader(audioPath);
    if (!reader.Ok()) {
        cause_ = "the recording is missing or not a PCM recording";
        return ConversionOutcome::Failed;
    }
    config::WaveFormatEx source = reader.GetFormat();
    // A mono codec gets a mono mix; the codec is never asked to drop a channel itself.
    const bool mixDown = config::ReadWaveFormat(record_.format.data()).channels < source.channels;
    if (mixDown) {
        source.channels = 1;
        source.blockAlign = 2;
        source.avgBytesPerSec = source.samplesPerSec * 2;
    }
    output_ = WithExtension(audioPath, ".wave");
    CodecWavWriter writer(source, record_.format);
    writer.Open(output_);
    std::optional<ConversionOutcome> failure;
    std::uint32_t n = kChunkBytes;
    while (!failure && n > 0 && !Aborted()) {
        try {
            n = reader.Read(buffer_.data(), kChunkBytes);
            if (mixDown)
                Downmix(buffer_.data(), n);
            if (n > 0)
                writer.Write(buffer_.data(), n);
        } catch (const std::exception& e) {
            // The file is incomplete whatever follows.
            failure = failedBy(e);
        }
        afterChunk();
    }
    try {
        writer.Close();
    } catch (const std::exception& e) {
        if (!failure)
            failure = failedBy(e);
    }
    if (failure)
        return *failure;
    if (Aborted())
        return ConversionOutcome::Interrupted;
    SyncPath(output_, O_RDONLY);
    return ConversionOutcome::Compressed;
}

ConversionOutcome RecordingConverter::encode(PcmWavReader& reader, EncodedFileWriter& writer)
{
    std::uint32_t n = kChunkBytes;
    while (n > 0 && !Aborted()) {
        try {
            n = reader.Read(buffer_.data(), kChunkBytes);
        } catch (const std::exception& e) {
            return failedBy(e);
        }
        // An encoder error loses that chunk's audio: the PCM file must then stay.
        if (n > 0 && writer.Encode(buffer_.data(), n) < 0) {
            if (writer.FileError())
                return failedBy(writer.FileError(), "Cannot write \"" + writer.FileName() + "\"");
            cause_ = std::string("the ") + writer.FormatName() + " encoder failed";
            return ConversionOutcome::Failed;
        }
        afterChunk();
    }
    return Aborted() ? ConversionOutcome::Interrupted : ConversionOutcome::Compressed;
}

ConversionOutcome RecordingConverter::ConvertToCompressed(const std::string& audioPath)
{
    PcmWavReader reader(audioPath);
    if (!reader.Ok()) {
        cause_ = "the recording is missing or not a PCM recording";
        return ConversionOutcome::Failed;
    }
    const config::WaveFormatEx format = reader.GetFormat();
    const int rate = record_.sampleRate > 0 ? record_.sampleRate : int(format.samplesPerSec);
    output_ = WithExtension(audioPath, SidecarRecord::CompressedExtension(record_.outputKind));
    const std::unique_ptr<EncodedFileWriter> writer = WriterFor(record_, output_, format.channels, rate);
    const std::string name = writer->FormatName();
    ConversionOutcome outcome = ConversionOutcome::Failed;
    if (writer->IsOpen())
        outcome = encode(reader, *writer);
    else
        cause_ = "the " + name + " encoder cannot be opened";
    const bool closed = writer->Close();
    if (outcome == ConversionOutcome::Compressed && !closed) {
        if (writer->FileError())
            return failedBy(writer->FileError(), "Cannot write \"" + output_ + "\"");
        cause_ = "the " + name + " encoder failed";
        return ConversionOutcome::Failed;
    }
    if (outcome == ConversionOutcome::Compressed)
        SyncPath(output_, O_RDONLY);
    return outcome;
}

// One step for everyone else who touches recordings: the cleanup, the browser and a second
// process all take the same lock before they read or delete a sidecar.
ConversionOutcome RecordingConverter::publish()
{
    try {
        std::lock_guard lock(engine::FileAccessMutex::Shared());
        return publishLocked();
    } catch (const std::exception& e) {
        removeOutput();
        const ConversionOutcome outcome = failedBy(e);
        if (outcome == ConversionOutcome::Failed)
            MarkFailed(sidecarPath_);
        return outcome;
    }
}

ConversionOutcome RecordingConverter::publishLocked()
{
    // Deleted while we worked (the cleanup, the browser): its output goes with it.
    if (!platform::PathExists(sidecarPath_)) {
        removeOutput();
        cause_ = "the recording was deleted during its compression";
        return ConversionOutcome::Failed;
    }
    const SidecarRecord before = engine::ReadSidecarLocked(sidecarPath_);
    SidecarRecord after = before;
    after.status = SidecarRecord::kCompressed;
    const bool beside = record_.outputKind != SidecarRecord::kCodecWav;
    after.audioPath = engine::CutText(beside ? output_ : record_.audioPath, SidecarRecord::kPathMax);
    engine::WriteSidecarLocked(sidecarPath_, after);
    if (OnPublished)
        OnPublished();
    if (beside) {
        // The compressed file replaces the PCM file only now that the sidecar points at it.
        ::unlink(record_.audioPath.c_str());
        output_.clear();
        SyncFolderOf(record_.audioPath);
        return ConversionOutcome::Compressed;
    }
    // rename replaces the PCM file in one step, so its name always holds a whole recording.
    if (::rename(output_.c_str(), record_.audioPath.c_str()) != 0) {
        const std::error_code cause(errno, std::generic_category());
        engine::WriteSidecarLocked(sidecarPath_, before);
        removeOutput();
        return failedBy(cause, "Cannot replace \"" + record_.audioPath + "\"");
    }
    output_.clear();
    SyncFolderOf(record_.audioPath);
    return ConversionOutcome::Compressed;
}

bool RecordingConverter::FinishPublication(const std::string& sidecarPath)
{
    std::lock_guard lock(engine::FileAccessMutex::Shared());
    if (!platform::PathExists(sidecarPath))
        return false;
    const SidecarRecord r = engine::ReadSidecarLocked(sidecarPath);
    if (r.status != SidecarRecord::kCompressed) {
        for (const auto& stale : UnpublishedOutputs(r))
            ::unlink(stale.c_str());
        return false;
    }
    if (r.outputKind == 0) {
        const std::string wave = WithExtension(r.audioPath, ".wave");
        if (platform::PathExists(wave) && ::rename(wave.c_str(), r.audioPath.c_str()) == 0)
            SyncFolderOf(r.audioPath);
        return true;
    }
    const std::string pcm = WithExtension(r.audioPath, ".wav");
    if (pcm != r.audioPath && platform::PathExists(r.audioPath))
        ::unlink(pcm.c_str());
    return true;
}

} // namespace orva::compress
