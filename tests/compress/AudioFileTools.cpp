/*
 * Inspects audio files written by the tests from outside the code under test. Probe and
 * DecodeInterleaved run the ffprobe and ffmpeg programs through ChildProcess and parse what they
 * print, DecodeMono decodes in process with libavformat, libavcodec and libswresample, and
 * WalkRiff and WalkMp3 parse container bytes directly. Sine makes test input and ToneShare scores
 * decoded output against it, so a round trip runs Sine, then the writer under test, then a decoder
 * here, then ToneShare. Only DecodeMono's Decoder holds state, and only for one file.
 */
#include "AudioFileTools.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>

namespace orva::test {

// Only the channel and rate fields are set, at two bytes per sample: 22050 Hz stereo gives
// blockAlign 4 and avgBytesPerSec 88200. The other fields keep their WaveFormatEx defaults.
config::WaveFormatEx Pcm16(int rate, int channels)
{
    config::WaveFormatEx f;
    f.channels = std::uint16_t(channels);
    f.samplesPerSec = std::uint32_t(rate);
    f.blockAlign = std::uint16_t(2 * channels);
    f.avgBytesPerSec = std::uint32_t(rate * 2 * channels);
    return f;
}

namespace {

// Any exit status other than 0 from Wait yields an empty string. Probe then returns an empty map
// and DecodeInterleaved no samples.
std::string Run(const std::vector<std::string>& argv, const std::string& logDir)
{
    ChildProcess p(argv, {}, logDir);
    if (p.Wait(std::chrono::seconds(60)) != 0)
        return {};
    return p.Stdout();
}

} // namespace

std::map<std::string, std::string> Probe(const std::string& path)
{
    TempDir logs;
    // With default=nw=1 ffprobe prints one key=value line per entry without section wrappers, and
    // tags come as TAG:name.
    const std::string out =
        Run({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
             "stream=codec_name,channels,sample_rate,bit_rate,bits_per_sample,block_align:format=duration,format_name:"
             "stream_tags=title,date,encoded_by:format_tags=title,date,encoded_by",
             "-of", "default=nw=1", path},
            logs.path());
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // The split is at the first '=', so a tag value that holds '=' stays whole. Lines without
        // '=' are skipped, and a repeated key keeps its last value.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        // Tag names keep the letter case of the file, which differs between containers.
        if (key.rfind("TAG:", 0) == 0)
            std::transform(key.begin() + 4, key.end(), key.begin() + 4,
                           [](unsigned char c) { return std::tolower(c); });
        values[key] = line.substr(eq + 1);
    }
    return values;
}

std::vector<std::int16_t> DecodeInterleaved(const std::string& path)
{
    TempDir logs;
    const std::string out = Run({"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"}, logs.path());
    // The raw s16le bytes are reassembled little-endian, and an odd trailing byte is dropped by
    // the division.
    std::vector<std::int16_t> samples(out.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(std::uint16_t(std::uint8_t(out[2 * i]) | (std::uint8_t(out[2 * i + 1]) << 8)));
    return samples;
}

namespace {

// Decodes with the same libraries the ffmpeg program is built on, in process, so the many
// round-trip files cost no process start each.
struct Decoder {
    // Open fills these fields and the destructor releases them. Each free call takes the field's
    // address, so a Decoder whose Open stopped halfway still releases what it got.
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<std::int16_t> out;

    ~Decoder()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool Open(const std::string& path, int& stream)
    {
        const AVCodec* decoder = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0)
            return false;
        // stream receives the chosen audio stream's index, which DecodeMono uses to skip packets
        // of other streams.
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream < 0 || !(codec = avcodec_alloc_context3(decoder)) ||
            avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0 ||
            avcodec_open2(codec, decoder, nullptr) < 0)
            return false;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        // The resampler keeps the input rate and converts only the layout and sample format, so
        // the result is mono s16 at the file's own rate.
        return swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, codec->sample_rate, &codec->ch_layout,
                                   codec->sample_fmt, codec->sample_rate, 0, nullptr) >= 0 &&
               swr_init(swr) >= 0;
    }

    void Drain()
    {
        while (avcodec_receive_frame(codec, frame) >= 0) {
            const std::size_t at = out.size();
            // The 64 extra samples leave room for anything swr releases beyond the frame's count.
            // The vector is then cut back to what swr_convert reported, with a negative result
            // counting as zero.
            out.resize(at + std::size_t(frame->nb_samples) + 64);
            auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + at);
            const int n = swr_convert(swr, &dst, frame->nb_samples + 64,
                                      const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
            out.resize(at + std::size_t(std::max(n, 0)));
        }
    }
};

} // namespace

std::vector<std::int16_t> DecodeMono(const std::string& path)
{
    // Block decoders note each packet holding several blocks; they decode them all.
    av_log_set_level(AV_LOG_ERROR);
    Decoder d;
    int stream = -1;
    if (!d.Open(path, stream))
        return {};
    // Each packet is unreferenced whether or not it was sent, so the one reused packet never keeps
    // an old buffer.
    while (av_read_frame(d.format, d.packet) >= 0) {
        if (d.packet->stream_index == stream && avcodec_send_packet(d.codec, d.packet) >= 0)
            d.Drain();
        av_packet_unref(d.packet);
    }
    // A null packet puts the decoder into draining mode, so the last Drain collects the frames
    // still buffered inside it.
    avcodec_send_packet(d.codec, nullptr);
    d.Drain();
    return d.out;
}

std::vector<std::int16_t> Sine(int rate, int channels, int frames, double frequency)
{
    std::vector<std::int16_t> pcm(std::size_t(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        // Amplitude 16000 fits in int16. For example, rate 8000 and frequency 440 advance the
        // phase by 2π·440/8000 per frame, and every channel of a frame gets the same value.
        const auto v = std::int16_t(std::lround(16000.0 * std::sin(2 * std::numbers::pi * frequency * i / rate)));
        for (int c = 0; c < channels; ++c)
            pcm[std::size_t(i) * channels + c] = v;
    }
    return pcm;
}

double ToneShare(const std::vector<std::int16_t>& mono, int rate, double frequency)
{
    if (mono.empty())
        return 0;
    // This is a single-bin DFT. A pure tone of amplitude A over n samples gives re²+im² ≈ (A·n/2)²
    // and total ≈ A²·n/2, so the returned ratio is (A²n²/4)/(A²n²/4) = 1.
    double re = 0, im = 0, total = 0;
    for (std::size_t i = 0; i < mono.size(); ++i) {
        const double phase = 2 * std::numbers::pi * frequency * double(i) / rate;
        re += mono[i] * std::cos(phase);
        im += mono[i] * std::sin(phase);
        total += double(mono[i]) * mono[i];
    }
    // All-zero input scores 0, like empty input, rather than dividing by zero.
    if (total == 0)
        return 0;
    // A pure tone of n samples puts n/2 of its power per unit amplitude into the correlation.
    return (re * re + im * im) / (total * double(mono.size()) / 2);
}

std::uint32_t U32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    // Bytes are read little-endian, so 01 02 03 04 give 0x04030201. at() throws std::out_of_range
    // when fewer than four bytes remain.
    for (int i = 3; i >= 0; --i)
        v = v << 8 | std::uint8_t(b.at(at + i));
    return v;
}

std::uint16_t U16(const std::string& b, std::size_t at)
{
    return std::uint16_t(std::uint8_t(b.at(at)) | std::uint8_t(b.at(at + 1)) << 8);
}

std::vector<Chunk> WalkRiff(const std::string& b)
{
    std::vector<Chunk> chunks;
    // The 12-byte head must read RIFF, a size, then WAVE; the RIFF size field itself is not
    // checked.
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return chunks;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        Chunk c{b.substr(at, 4), U32(b, at + 4), at + 8};
        chunks.push_back(c);
        // An odd chunk size is followed by one pad byte. A 333-byte chunk whose data starts at 44
        // puts the next header at 44+333+1 = 378. A chunk whose size runs past the end is still
        // listed and ends the walk.
        at = c.offset + c.size + (c.size & 1);
    }
    return chunks;
}

namespace {

// These are indexed by the header's four-bit bitrate index, in kbit/s. Entries 0 and 15 are never
// read, because ParseFrame rejects those indices.
const int kBitratesV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
const int kBitratesV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
// ParseFrame halves these for MPEG-2 and quarters them for MPEG-2.5, so index 0 becomes 22050 or
// 11025.
const int kRatesV1[3] = {44100, 48000, 32000};

bool ParseFrame(const std::string& b, std::size_t at, Mp3Frame& f)
{
    if (at + 4 > b.size())
        return false;
    const auto h = std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
                   std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint8_t(b[at + 3]);
    if ((h >> 21) != 0x7FF)
        return false;
    const int versionBits = (h >> 19) & 3;
    const int layerBits = (h >> 17) & 3;
    const int bitrateIndex = (h >> 12) & 15;
    const int rateIndex = (h >> 10) & 3;
    // Version bits 01 and rate index 3 are reserved, and bitrate indices 0 and 15 are refused.
    // Only layer bits 01, Layer III, pass.
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    f.layer = 3;
    // The protection bit is 0 when a CRC follows the header.
    f.crc = ((h >> 16) & 1) == 0;
    f.bitrate = f.version == 1 ? kBitratesV1[bitrateIndex] : kBitratesV2[bitrateIndex];
    f.sampleRate = kRatesV1[rateIndex] / (f.version == 1 ? 1 : f.version == 2 ? 2 : 4);
    f.channelMode = (h >> 6) & 3;
    f.original = ((h >> 2) & 1) != 0;
    const int padding = (h >> 9) & 1;
    const int factor = f.version == 1 ? 144 : 72;
    f.offset = at;
    // For example, 128 kbit/s at 44100 Hz gives 144·128000/44100 = 417 bytes, or 418 when padded.
    f.length = std::size_t(factor * f.bitrate * 1000 / f.sampleRate + padding);
    return true;
}

} // namespace

std::vector<Mp3Frame> WalkMp3(const std::string& b)
{
    std::vector<Mp3Frame> frames;
    std::size_t at = 0;
    // An ID3v2 size is stored seven bits per byte in bytes 6 to 9 and excludes the 10-byte header,
    // so the first frame starts after both.
    if (b.size() > 10 && b.compare(0, 3, "ID3") == 0)
        at = 10 + ((std::uint8_t(b[6]) & 0x7F) << 21 | (std::uint8_t(b[7]) & 0x7F) << 14 |
                   (std::uint8_t(b[8]) & 0x7F) << 7 | (std::uint8_t(b[9]) & 0x7F));
    Mp3Frame f;
    // The walk stops at the first bytes that fail to parse or at a frame running past the end, so
    // trailing tags end it rather than fail it.
    while (ParseFrame(b, at, f) && at + f.length <= b.size()) {
        frames.push_back(f);
        at += f.length;
    }
    return frames;
}

bool HasXingHeader(const std::string& b, const std::vector<Mp3Frame>& frames)
{
    if (frames.empty())
        return false;
    const std::string first = b.substr(frames[0].offset, frames[0].length);
    return first.find("Xing") != std::string::npos || first.find("Info") != std::string::npos;
}

} // namespace orva::test
