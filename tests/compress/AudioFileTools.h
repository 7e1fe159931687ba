#pragma once
#include "config/Config.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orva::test {

// The format block head of 16-bit PCM at rate with channels: the source of every conversion.
config::WaveFormatEx Pcm16(int rate, int channels);

// Helpers that look at written audio files from the outside: ffprobe and ffmpeg as the reader
// any user would have, plus a plain RIFF chunk walk and an MPEG frame header walk.

// ffprobe's view of the first audio stream and the container: codec_name, channels,
// sample_rate, bit_rate, duration (format), TAG:title, TAG:date, TAG:encoded_by ... Empty when ffprobe cannot read the file.
std::map<std::string, std::string> Probe(const std::string& path);

// The file decoded by the ffmpeg program to 16-bit interleaved PCM, its channels and rate as
// they are.
std::vector<std::int16_t> DecodeInterleaved(const std::string& path);

// The file decoded by FFmpeg's libraries to 16-bit mono at its own rate.
std::vector<std::int16_t> DecodeMono(const std::string& path);

// Interleaved 16-bit PCM: a sine of the given frequency on every channel (amplitude 16000).
std::vector<std::int16_t> Sine(int rate, int channels, int frames, double frequency = 440.0);

// Share of the signal's power at the given frequency (1 for a pure tone, near 0 for noise).
double ToneShare(const std::vector<std::int16_t>& mono, int rate, double frequency);

struct Chunk {
    std::string id;
    std::uint32_t size = 0;
    std::size_t offset = 0; // of the chunk's data
};
// The chunks after "RIFF" size "WAVE", walking sizes and pad bytes as a reader does.
std::vector<Chunk> WalkRiff(const std::string& bytes);
std::uint32_t U32(const std::string& bytes, std::size_t at);
std::uint16_t U16(const std::string& bytes, std::size_t at);

struct Mp3Frame {
    int version = 0; // 1, 2 or 25 (MPEG-2.5)
    int layer = 0;
    bool crc = false;
    int bitrate = 0; // kbit/s
    int sampleRate = 0;
    int channelMode = 0; // 0 stereo, 1 joint, 2 dual, 3 mono
    bool original = false;
    std::size_t offset = 0;
    std::size_t length = 0;
};
// Every MPEG audio frame of the file, in order, from its start (an ID3v2 tag is skipped).
std::vector<Mp3Frame> WalkMp3(const std::string& bytes);
// Whether the first frame is a Xing/Info header frame.
bool HasXingHeader(const std::string& bytes, const std::vector<Mp3Frame>& frames);

} // namespace orva::test
