/*
 * Builds wave format blocks for the formats the compressor can write, and names and describes
 * them. StandardFormat checks channels and rate, then builds a PCM block or a compressed one, each
 * with its own rules on rate, channels and bits. ConvertibleFormats tries every candidate for a
 * 16-bit PCM source and keeps only the blocks a ConversionStream opens. The list therefore offers
 * nothing the compressor would fail to produce.
 */
#include "compress/CodecLayer.h"

#include "compress/ConversionStream.h"
#include "compress/FormatTagDetails.h"

#include <array>
#include <cstdio>
#include <numeric>

namespace orva::compress {

namespace {

using config::FormatBlock;
using config::WaveFormatEx;

constexpr int kMaxRate = 384000;
constexpr int kG726Rate = 8000;
constexpr int kGsmRate = 8000;
constexpr int kG722Rate = 16000;
constexpr int kGsmBlockAlign = 65;
constexpr int kGsmSamplesPerBlock = 320;

// The seven predictor pairs every MS ADPCM file carries.
constexpr std::array<std::int16_t, 14> kMsAdpcmCoefficients = {256, 0,   512, -256, 0,    0,   192,
                                                               64,  240, 0,   460,  -208, 392, -232};

// Writes the low byte first, the little-endian order of WAV fields.
void PutU16(FormatBlock& b, std::size_t at, std::uint16_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

bool IsPowerOfTwo(int v)
{
    // v & (v - 1) clears the lowest set bit, so 256 passes and 384 fails.
    return v > 0 && (v & (v - 1)) == 0;
}

// The block the Windows ADPCM codecs chose: 256 bytes per channel up to 11 kHz, doubled with
// each doubling of the rate, always a power of two.
int DefaultAdpcmBlock(int channels, int rate)
{
    // 44100 / 11025 = 4 gives factor 4, which is 1024 bytes mono. 22050 Hz gives 512, and 16000 Hz
    // gives 256.
    int factor = 1;
    while (factor * 2 <= rate / 11025)
        factor *= 2;
    return 256 * channels * factor;
}

FormatBlock Build(std::uint16_t tag, int channels, int rate, int bits, int align, std::uint32_t avg,
                  std::uint16_t cbSize)
{
    // The block is zero-initialised, so bytes that no one writes stay 0.
    FormatBlock b{};
    WaveFormatEx f;
    f.formatTag = tag;
    f.channels = std::uint16_t(channels);
    f.samplesPerSec = std::uint32_t(rate);
    f.avgBytesPerSec = avg;
    f.blockAlign = std::uint16_t(align);
    f.bitsPerSample = std::uint16_t(bits);
    f.cbSize = cbSize;
    config::WriteWaveFormat(f, b.data());
    return b;
}

std::optional<FormatBlock> Adpcm(std::uint16_t tag, int channels, int rate, int align)
{
    if (align == 0)
        align = DefaultAdpcmBlock(channels, rate);
    // Each block opens with a header per channel: 4 bytes for IMA, 7 for MS ADPCM.
    const int header = (tag == kTagImaAdpcm ? 4 : 7) * channels;
    if (!IsPowerOfTwo(align) || align <= header || align > 32768)
        return std::nullopt;
    // Each data byte holds two samples, and the header holds one more for IMA or two for MS. With
    // 256 bytes mono, IMA gives 252*2+1 = 505 and MS gives 249*2+2 = 500.
    const int samplesPerBlock =
        tag == kTagImaAdpcm ? (align - header) * 2 / channels + 1 : (align - header) * 2 / channels + 2;
    // The result is rounded down: 8000 Hz mono IMA with 256-byte blocks gives 8000*256/505 = 4055.
    const auto avg = std::uint32_t(std::uint64_t(rate) * align / samplesPerBlock);
    if (tag == kTagImaAdpcm) {
        FormatBlock b = Build(tag, channels, rate, 4, align, avg, 2);
        PutU16(b, config::kWaveFormatSize, std::uint16_t(samplesPerBlock));
        return b;
    }
    // The 32 extra bytes are samples per block (2), the pair count (2) and seven pairs of 16-bit
    // coefficients (28).
    FormatBlock b = Build(tag, channels, rate, 4, align, avg, 32);
    PutU16(b, config::kWaveFormatSize, std::uint16_t(samplesPerBlock));
    PutU16(b, config::kWaveFormatSize + 2, std::uint16_t(kMsAdpcmCoefficients.size() / 2));
    for (std::size_t i = 0; i < kMsAdpcmCoefficients.size(); ++i)
        PutU16(b, config::kWaveFormatSize + 4 + 2 * i, std::uint16_t(kMsAdpcmCoefficients[i]));
    return b;
}

std::optional<FormatBlock> Pcm(int channels, int rate, int bits)
{
    if (bits != 8 && bits != 16)
        return std::nullopt;
    const int align = channels * bits / 8;
    return Build(kTagPcm, channels, rate, bits, align, std::uint32_t(rate) * align, 0);
}

std::optional<FormatBlock> Compressed(std::uint16_t tag, int channels, int rate, int bits, int align)
{
    switch (tag) {
    case kTagImaAdpcm:
    case kTagMsAdpcm: return Adpcm(tag, channels, rate, align);
    case kTagALaw:
    // A-law and mu-law use one byte per sample and channel.
    case kTagMuLaw: return Build(tag, channels, rate, 8, channels, std::uint32_t(rate) * channels, 0);
    case kTagGsm610:
        if (channels != 1 || rate != kGsmRate)
            return std::nullopt;
        {
            // 8000*65/320 = 1625 bytes per second.
            FormatBlock b = Build(tag, 1, rate, 0, kGsmBlockAlign, rate * kGsmBlockAlign / kGsmSamplesPerBlock, 2);
            PutU16(b, config::kWaveFormatSize, kGsmSamplesPerBlock);
            return b;
        }
    case kTagG726:
        if (channels != 1 || rate != kG726Rate || bits < 2 || bits > 5)
            return std::nullopt;
        // A block is the fewest whole bytes that hold whole codes: 8 samples of 3 or 5 bits.
        return Build(tag, 1, rate, bits, bits / std::gcd(bits, 8), std::uint32_t(rate) * bits / 8, 0);
    case kTagG722:
        if (channels != 1 || rate != kG722Rate)
            return std::nullopt;
        // 16000 four-bit samples per second make 8000 bytes.
        return Build(tag, 1, rate, 4, 1, rate / 2, 0);
    default: return std::nullopt;
    }
}

void AddIfConvertible(std::vector<CodecFormat>& out, const WaveFormatEx& source,
                      const std::optional<FormatBlock>& block)
{
    if (!block || !CodecLayer::CanConvert(source, *block))
        return;
    const WaveFormatEx f = config::ReadWaveFormat(block->data());
    out.push_back(CodecFormat{*block, CodecLayer::TagName(f.formatTag), CodecLayer::Describe(f)});
}

} // namespace

std::optional<FormatBlock> CodecLayer::StandardFormat(std::uint16_t tag, int channels, int sampleRate, int bits,
                                                      int blockAlign)
{
    // Only mono and stereo up to 384000 Hz are allowed, whatever the tag.
    if (channels < 1 || channels > 2 || sampleRate < 1 || sampleRate > kMaxRate)
        return std::nullopt;
    if (tag == kTagPcm)
        return Pcm(channels, sampleRate, bits);
    return Compressed(tag, channels, sampleRate, bits, blockAlign);
}

std::vector<CodecFormat> CodecLayer::ConvertibleFormats(const WaveFormatEx& source)
{
    std::vector<CodecFormat> out;
    // Only a mono or stereo 16-bit PCM source is offered any format.
    if (source.formatTag != kTagPcm || source.bitsPerSample != 16 || source.channels < 1 || source.channels > 2)
        return out;
    for (int rate : config::kSampleRates)
        for (int bits : {8, 16})
            for (int channels : {1, 2})
                AddIfConvertible(out, source, Pcm(channels, rate, bits));
    const int ch = source.channels;
    const int rate = int(source.samplesPerSec);
    // Compressed targets keep the source's channels and rate, so tags with a fixed rate drop out
    // unless the source matches. A blockAlign of 0 gives ADPCM its default block.
    for (std::uint16_t tag : {kTagImaAdpcm, kTagMsAdpcm, kTagALaw, kTagMuLaw, kTagGsm610, kTagG722})
        AddIfConvertible(out, source, StandardFormat(tag, ch, rate, 0));
    for (int bits = 2; bits <= 5; ++bits)
        AddIfConvertible(out, source, StandardFormat(kTagG726, ch, rate, bits));
    return out;
}

std::string CodecLayer::TagName(std::uint16_t tag)
{
    if (auto details = FormatTagDetails::Find(tag))
        return details->Name;
    char text[32];
    // Tags without details show as four hex digits.
    std::snprintf(text, sizeof text, "Unknown format 0x%04X", unsigned(tag));
    return text;
}

std::string CodecLayer::Describe(const WaveFormatEx& f)
{
    char text[96];
    // The rate is shown with three decimals: 44100 Hz gives "44.100 kHz".
    int n = std::snprintf(text, sizeof text, "%u.%03u kHz", unsigned(f.samplesPerSec / 1000),
                          unsigned(f.samplesPerSec % 1000));
    // Formats stored with no bits per sample, such as GSM here, show no bit depth.
    if (f.bitsPerSample > 0)
        n += std::snprintf(text + n, sizeof text - n, ", %u Bit", unsigned(f.bitsPerSample));
    if (f.channels == 1)
        std::snprintf(text + n, sizeof text - n, ", Mono");
    else if (f.channels == 2)
        std::snprintf(text + n, sizeof text - n, ", Stereo");
    else
        std::snprintf(text + n, sizeof text - n, ", %u Channels", unsigned(f.channels));
    return text;
}

bool CodecLayer::CanConvert(const WaveFormatEx& source, const FormatBlock& destination)
{
    ConversionStream stream;
    return stream.Open(source, destination);
}

} // namespace orva::compress
