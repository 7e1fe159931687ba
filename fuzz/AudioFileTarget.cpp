/*
 * Writes one fuzz input to a file named rec plus the given extension in the process's folder and
 * plays it through the browser's reader: bounded reads, a seek to the middle, then a read inside a
 * window. WAV inputs also go through the compression's PCM reader before and after the header size
 * patch.
 */
#include "AudioFileTarget.h"

#include "FuzzSupport.h"

#include "browser/playback/AudioReadError.h"
#include "browser/playback/AudioFileReader.h"
#include "compress/PcmWavReader.h"
#include "engine/WavHeader.h"

#include <array>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace orva::fuzz {

namespace {

// Reads a bounded stretch, seeks into the middle and reads again, as the player does.
void play(const std::string& path)
{
    browser::AudioFileReader reader(path);
    std::array<std::uint8_t, 4096> block{};
    // At most 64 blocks of 4096 bytes (256 KiB), so a long stream cannot hold up one input.
    for (int i = 0; i < 64 && reader.Read(block.data(), block.size()) > 0; ++i) {}
    reader.Seek(reader.Duration() / 2);
    (void)reader.Read(block.data(), block.size());
    reader.SetWindowStart(reader.Duration() / 4);
    reader.SetWindowLength(reader.Duration() / 4);
    reader.Seek(reader.WindowStart());
    (void)reader.Read(block.data(), block.size());
}

void compressRead(const std::string& path)
{
    compress::PcmWavReader in(path);
    if (!in.Ok())
        return;
    (void)in.HasSamples();
    std::array<std::uint8_t, 4096> block{};
    for (int i = 0; i < 64 && in.Read(block.data(), block.size()) > 0; ++i) {}
}

} // namespace

int RunAudioFile(const std::uint8_t* data, std::size_t size, const char* extension)
{
    QuietStart();
    av_log_set_level(AV_LOG_QUIET);
    const std::string path = PutFile(std::string("rec") + extension, data, size);
    try {
        // Only the reader's own error is swallowed here; any other exception reaches the fuzzer.
        play(path);
    } catch (const browser::AudioReadError&) {
    }
    if (std::string(extension) != ".wav")
        return 0;
    try {
        compressRead(path);
        (void)engine::PatchWavSizes(path);
        compressRead(path);
    } catch (const std::exception&) {
    }
    return 0;
}

} // namespace orva::fuzz
