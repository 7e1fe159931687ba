#pragma once
#include "engine/Sidecar.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orva::compress {

class MP3writer;
class TWavein;

// Converts one recording as its sidecar says: to a codec WAV that takes the PCM file's place,
// or to an MP3 beside it that replaces it. The outcome goes back into the sidecar: status 3
// with the compressed file's path, or status 4. The compression worker owns the one instance
// and calls Convert for one file at a time.
//
// The PCM recording is only removed once its replacement is complete and on the disk, so a
// failure or a power cut at any moment leaves at least one whole copy of the audio.
class TConverter {
public:
    static constexpr std::uint32_t kChunkBytes = 8192;
    static constexpr std::uint32_t kBufferBytes = 64000;

    TConverter();

    // True when the recording was compressed and its sidecar updated. False for every
    // failure that has an outcome of its own (missing files, a failed chunk, the abort, the
    // sidecar gone meanwhile). Exceptions of the codec layer (a format it refuses, an output
    // file it cannot create) pass to the caller after the sidecar has been set to status 4.
    bool Convert(const std::string& sidecarPath);

    // Makes the conversion in progress stop after its current chunk, and every later one stop
    // before its first: only the shutdown calls it, so it stays set. Any thread.
    void Abort() { abort_.store(true); }
    bool Aborted() const { return abort_.load(); }

    // Called on the worker after each chunk (progress; tests hold a conversion here).
    std::function<void()> OnChunk;

private:
    bool convertRecording();
    bool ConvertToWav(const std::string& audioPath);
    bool ConvertToMp3(const std::string& audioPath);
    bool encodeMp3(TWavein& reader, MP3writer& writer);
    void UpdateSidecar(bool result);
    bool updateIfPresent(bool result);
    void afterChunk();

    std::atomic<bool> abort_{false};
    engine::SidecarRecord record_;
    std::string outputPath_;
    std::string sidecarPath_;
    std::vector<std::uint8_t> buffer_;
};

} // namespace orva::compress
