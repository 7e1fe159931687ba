#include "compress/TConverter.h"

#include "compress/CodecWavWriter.h"
#include "compress/Downmix.h"
#include "compress/MP3writer.h"
#include "compress/Mp3Settings.h"
#include "compress/TWavein.h"

#include <cerrno>
#include <sched.h>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <utility>
#include <unistd.h>

namespace orva::compress {

namespace {

bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string WithExtension(const std::string& path, const char* extension)
{
    return std::filesystem::path(path).replace_extension(extension).string();
}

// A replacement must be on the disk before the file it replaces goes: after a power cut the
// rename or unlink may have reached the disk while the new file's data had not.
bool SyncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

Mp3Settings SettingsOf(const engine::SidecarRecord::Mp3Block& b, int sampleRate)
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
    if (ranged && config::BitrateFromIndexAtRate(s.Bitrate, sampleRate) > config::BitrateFromIndexAtRate(s.VBRMax, sampleRate))
        std::swap(s.Bitrate, s.VBRMax);
    return s;
}

} // namespace

TConverter::TConverter() : buffer_(kBufferBytes) {}

void TConverter::afterChunk()
{
    if (OnChunk)
        OnChunk();
    // Recording threads come first: give up the rest of the time slice after every chunk.
    ::sched_yield();
}

bool TConverter::Convert(const std::string& sidecarPath)
{
    if (!Exists(sidecarPath) || Aborted())
        return false;
    sidecarPath_ = sidecarPath;
    record_ = engine::ReadSidecar(sidecarPath);
    outputPath_.clear();
    // Already compressed (listed twice, or compressed before a crash): its audio is no longer
    // PCM, and there is nothing left to do.
    if (record_.status == engine::SidecarRecord::kCompressed)
        return true;
    bool result = false;
    try {
        result = convertRecording();
    } catch (...) {
        try {
            updateIfPresent(false);
        } catch (...) {
            // The conversion's own error is the one worth reporting.
        }
        throw;
    }
    return updateIfPresent(result) && result;
}

bool TConverter::convertRecording()
{
    // Any kind but 0 is MP3, as it always was.
    return record_.outputKind == 0 ? ConvertToWav(record_.audioPath) : ConvertToMp3(record_.audioPath);
}

bool TConverter::ConvertToWav(const std::string& audioPath)
{
    TWavein reader(audioPath);
    if (!reader.Ok())
        return false;
    config::WaveFormatEx source = reader.GetFormat();
    outputPath_ = audioPath;
    // A mono codec gets a mono mix; the codec is never asked to drop a channel itself.
    const bool mixDown = config::ReadWaveFormat(record_.format.data()).channels < source.channels;
    if (mixDown) {
        source.channels = 1;
        source.blockAlign = 2;
        source.avgBytesPerSec = source.samplesPerSec * 2;
    }
    const std::string temporary = WithExtension(audioPath, ".wave");
    WAVWriter writer(source, record_.format);
    writer.Open(temporary);
    bool ok = true;
    std::uint32_t n = kChunkBytes;
    while (ok && n > 0 && !Aborted()) {
        try {
            n = reader.Read(buffer_.data(), kChunkBytes);
            if (mixDown)
                Downmix(buffer_.data(), n);
            if (n > 0)
                writer.Write(buffer_.data(), n);
        } catch (const std::exception&) {
            // The file is incomplete whatever follows: the outcome is a failed conversion.
            ok = false;
        }
        afterChunk();
    }
    try {
        writer.Close();
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok || Aborted())
        return false;
    // rename replaces the PCM file in one step, so its name always holds a whole recording.
    return SyncFile(temporary) && ::rename(temporary.c_str(), audioPath.c_str()) == 0;
}

bool TConverter::encodeMp3(TWavein& reader, MP3writer& writer)
{
    std::uint32_t n = kChunkBytes;
    while (n > 0 && !Aborted()) {
        try {
            n = reader.Read(buffer_.data(), kChunkBytes);
        } catch (const std::exception&) {
            return false;
        }
        // An encoder error loses that chunk's audio: the PCM file must then stay.
        if (n > 0 && writer.Encode(buffer_.data(), n) < 0)
            return false;
        afterChunk();
    }
    return !Aborted();
}

bool TConverter::ConvertToMp3(const std::string& audioPath)
{
    TWavein reader(audioPath);
    if (!reader.Ok())
        return false;
    const config::WaveFormatEx format = reader.GetFormat();
    const int rate = record_.sampleRate > 0 ? record_.sampleRate : int(format.samplesPerSec);
    MP3writer writer(WithExtension(audioPath, ".mp3"), format.channels, rate, SettingsOf(record_.mp3, rate));
    outputPath_ = writer.FileName();
    bool ok = writer.IsOpen() && encodeMp3(reader, writer);
    ok = writer.Close() && ok;
    return ok && SyncFile(outputPath_);
}

void TConverter::UpdateSidecar(bool result)
{
    engine::SidecarRecord record = engine::ReadSidecar(sidecarPath_);
    if (result) {
        record.status = engine::SidecarRecord::kCompressed;
        record.audioPath = engine::CutText(outputPath_, engine::SidecarRecord::kPathMax);
    } else {
        record.status = engine::SidecarRecord::kFailed;
    }
    engine::WriteSidecar(sidecarPath_, record);
}

// The sidecar may be deleted at any moment (the browser, the cleanup). A record that is gone
// has no outcome to keep: false, and no error.
bool TConverter::updateIfPresent(bool result)
{
    if (!Exists(sidecarPath_))
        return false;
    try {
        UpdateSidecar(result);
    } catch (const std::exception&) {
        if (!Exists(sidecarPath_))
            return false;
        throw;
    }
    // The MP3 replaces the PCM file only now that the sidecar points at it: until then the
    // PCM file is the recording the sidecar names.
    if (result && outputPath_ != record_.audioPath)
        ::unlink(record_.audioPath.c_str());
    return true;
}

} // namespace orva::compress
