#pragma once
#include "compress/ConversionOutcome.h"
#include "engine/Sidecar.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace orva::compress {

class EncodedFileWriter;
class PcmWavReader;

// Converts one recording as its sidecar says: to a codec WAV that takes the PCM file's place,
// or to an MP3, Ogg Opus or FLAC file beside it that replaces it. The outcome goes back into the sidecar: status 3
// with the compressed file's path, or status 4 when the codec failed. The compression worker
// owns the one instance and calls it for one file at a time.
//
// The output is written under a name of its own (".wave" beside a codec WAV, the ".mp3"
// itself, likewise ".opus" and ".flac"), checked to decode, and flushed to the disk. Only then is it published, in one step
// under the file-access lock: the sidecar is checked to still exist (a recording deleted
// meanwhile takes its output with it), set to status 3, and the PCM file is replaced. A crash
// inside that step leaves status 3 beside a ".wave" not yet renamed, or an MP3 beside a PCM
// file not yet deleted; FinishPublication completes either at the next start. Every other
// ending removes the unpublished output, so nothing is left on the disk without a record.
class RecordingConverter {
public:
    static constexpr std::uint32_t kChunkBytes = 8192;
    static constexpr std::uint32_t kBufferBytes = 64000;

    RecordingConverter();

    // True when the recording was compressed and its sidecar updated.
    bool Convert(const std::string& sidecarPath) { return Run(sidecarPath) == ConversionOutcome::Compressed; }

    // Converts and says how it ended (LastCause tells why, for a log line). Exceptions of the
    // codec layer that are not the disk's fault (a format it refuses) pass to the caller after
    // the sidecar has been set to status 4.
    ConversionOutcome Run(const std::string& sidecarPath);
    const std::string& LastCause() const { return cause_; }
    // The sidecar of the recording in conversion (the last one after it ended). The worker's
    // thread only.
    const std::string& SidecarPath() const { return sidecarPath_; }

    // Makes the conversion in progress stop after its current chunk, and every later one stop
    // before its first: only the shutdown calls it, so it stays set. Any thread.
    void Abort() { abort_.store(true); }
    bool Aborted() const { return abort_.load(); }

    // Called on the worker after each chunk (progress; tests hold a conversion here).
    std::function<void()> OnChunk;
    // Called inside the publication, between the sidecar update and the file move: the one
    // moment a crash leaves the two out of step (tests end the process here).
    std::function<void()> OnPublished;

    // For a recording whose conversion a crash interrupted: completes a publication that had
    // set status 3 (renames the ".wave", deletes the PCM file an MP3 replaced) and returns
    // true; otherwise removes whatever output the conversion had left and returns false.
    static bool FinishPublication(const std::string& sidecarPath);
    // Sets a recording's status to 4, when its sidecar still exists.
    static void MarkFailed(const std::string& sidecarPath);
    // Whether a failure is the disk's rather than the codec's or the recording's.
    static bool IsDiskTrouble(const std::error_code& cause);

private:
    ConversionOutcome convertRecording();
    ConversionOutcome ConvertToWav(const std::string& audioPath);
    ConversionOutcome ConvertToCompressed(const std::string& audioPath);
    ConversionOutcome encode(PcmWavReader& reader, EncodedFileWriter& writer);
    ConversionOutcome failedBy(const std::exception& e);
    ConversionOutcome failedBy(std::error_code cause, const std::string& what);
    ConversionOutcome publish();
    ConversionOutcome publishLocked();
    void removeOutput();
    bool deleteIfEmpty();
    void afterChunk();

    std::atomic<bool> abort_{false};
    engine::SidecarRecord record_;
    std::string output_; // the unpublished output file
    std::string sidecarPath_;
    std::string cause_;
    std::vector<std::uint8_t> buffer_;
};

} // namespace orva::compress
