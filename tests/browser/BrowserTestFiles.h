#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace orva::test {

// Makes an audio file with the ffmpeg program from a lavfi source, e.g.
// MakeAudio(path, "sine=frequency=440:sample_rate=44100:duration=10", "-ac 2 -c:a pcm_s16le").
void MakeAudio(const std::string& path, const std::string& source, const std::string& outputOptions);
// Decodes any audio file to interleaved 16-bit samples with the ffmpeg program.
std::vector<std::int16_t> DecodeWithFfmpeg(const std::string& path);
// The largest normalised cross-correlation of b against a over shifts 0..maxShift frames
// of b's start inside a (channels interleaved).
double BestCorrelation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, int channels,
                       int maxShift, int* shiftOut = nullptr);
// Writes a 24-bit RGB picture (rows padded to stride bytes) as a PNG file.
void WritePng(const std::string& path, const std::uint8_t* rgb, int width, int height, int stride);
// The folder under the build tree where tests leave pictures for review.
std::string ScreenshotFolder();

} // namespace orva::test
