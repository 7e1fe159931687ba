/*
 * Converts 16-bit PCM in caller-sized steps, either through a PCM engine that changes rate,
 * channels or bit depth, or through a codec encoder chosen by the destination's tag. Open checks
 * both formats and builds the engine, and Size asks it for its largest output. PrepareHeader,
 * Convert and UnprepareHeader then form a cycle on a StreamHeader. used_ and ended_ record whether
 * a start flag must restart the engine and whether an end step has already drained it.
 */
#include "compress/ConversionStream.h"

#include "compress/CodecEncoder.h"
#include "compress/CodecLayer.h"
#include "compress/FormatTagDetails.h"
#include "compress/PcmConverter.h"

#include <cstring>
#include <limits>

namespace orva::compress {

namespace {

using config::FormatBlock;
using config::WaveFormatEx;

constexpr std::uint32_t kMaxRate = 384000;

bool IsPcm16Source(const WaveFormatEx& s)
{
    // blockAlign must be two bytes per channel, so a stereo source has 4-byte frames.
    return s.formatTag == kTagPcm && s.bitsPerSample == 16 && (s.channels == 1 || s.channels == 2) &&
           s.blockAlign == 2 * s.channels && s.samplesPerSec >= 1 && s.samplesPerSec <= kMaxRate;
}

std::unique_ptr<StreamEngine> PcmEngine(const WaveFormatEx& s, const WaveFormatEx& d)
{
    // The PCM destination must agree with itself: 8000 Hz mono 8-bit needs blockAlign 1 and
    // avgBytesPerSec 8000.
    const bool valid = (d.bitsPerSample == 8 || d.bitsPerSample == 16) && (d.channels == 1 || d.channels == 2) &&
                       d.samplesPerSec >= 1 && d.samplesPerSec <= kMaxRate &&
                       d.blockAlign == d.channels * d.bitsPerSample / 8 &&
                       d.avgBytesPerSec == d.samplesPerSec * d.blockAlign;
    if (!valid)
        return nullptr;
    return PcmConverter::Create({s.channels, int(s.samplesPerSec), d.channels, int(d.samplesPerSec), d.bitsPerSample});
}

std::uint16_t ReadU16(const FormatBlock& b, std::size_t at)
{
    // The codec data is little-endian.
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

// A compressed destination must be exactly the standard format of its tag at the source's rate
// and channel count (the codecs here never resample or remix), with the same codec data.
std::unique_ptr<StreamEngine> CodecEngine(const WaveFormatEx& s, const FormatBlock& block, const WaveFormatEx& d)
{
    if (d.channels != s.channels || d.samplesPerSec != s.samplesPerSec)
        return nullptr;
    const auto standard =
        CodecLayer::StandardFormat(d.formatTag, d.channels, int(d.samplesPerSec), d.bitsPerSample, d.blockAlign);
    if (!standard)
        return nullptr;
    const WaveFormatEx e = config::ReadWaveFormat(standard->data());
    // The standard block for these parameters is rebuilt and compared with the given one,
    // including its cbSize bytes of codec data, so only a block the codec layer would itself
    // produce is accepted.
    if (e.blockAlign != d.blockAlign || e.bitsPerSample != d.bitsPerSample || e.cbSize != d.cbSize ||
        std::memcmp(standard->data() + config::kWaveFormatSize, block.data() + config::kWaveFormatSize, e.cbSize) != 0)
        return nullptr;
    CodecEncoder::Setup setup;
    setup.codecId = FormatTagDetails::CodecId(d.formatTag);
    setup.channels = d.channels;
    setup.rate = int(d.samplesPerSec);
    setup.bits = d.bitsPerSample;
    setup.blockAlign = d.blockAlign;
    // Only G.722 and G.726 read the bit rate (it selects the code size); the others derive it.
    if (d.formatTag == kTagG722 || d.formatTag == kTagG726)
        setup.bitRate = long(e.avgBytesPerSec) * 8;
    const bool blockFormat = d.formatTag == kTagImaAdpcm || d.formatTag == kTagMsAdpcm || d.formatTag == kTagGsm610;
    // For these block formats, the first word of the codec data is the number of samples per
    // block.
    if (blockFormat)
        setup.samplesPerBlock = ReadU16(block, config::kWaveFormatSize);
    // MS ADPCM gets its whole codec data, not only the samples-per-block word.
    if (d.formatTag == kTagMsAdpcm)
        setup.extra.assign(block.begin() + config::kWaveFormatSize, block.begin() + config::kWaveFormatSize + d.cbSize);
    return CodecEncoder::Create(setup);
}

} // namespace

ConversionStream::ConversionStream() = default;
ConversionStream::~ConversionStream() = default;

bool ConversionStream::Open(const WaveFormatEx& source, const FormatBlock& destination)
{
    Close();
    if (!IsPcm16Source(source))
        return false;
    const WaveFormatEx d = config::ReadWaveFormat(destination.data());
    if (!FormatTagDetails::Find(d.formatTag))
        return false;
    // A rejected destination leaves engine_ null, so Open returns false.
    engine_ = d.formatTag == kTagPcm ? PcmEngine(source, d) : CodecEngine(source, destination, d);
    sourceAlign_ = source.blockAlign;
    used_ = false;
    ended_ = false;
    return engine_ != nullptr;
}

bool ConversionStream::Size(std::uint32_t sourceBytes, std::uint32_t& destinationBytes) const
{
    if (!engine_)
        return false;
    // Trailing bytes short of a frame are ignored: 1001 bytes of stereo give 250 frames.
    const std::uint64_t bytes = engine_->MaxOutput(sourceBytes / sourceAlign_);
    if (bytes > std::numeric_limits<std::uint32_t>::max())
        return false;
    destinationBytes = std::uint32_t(bytes);
    return true;
}

bool ConversionStream::PrepareHeader(StreamHeader& h) const
{
    // A header cannot be prepared twice or with missing buffers.
    if (!engine_ || h.Prepared || !h.Source || !h.Destination || h.DestinationLength == 0)
        return false;
    h.SourceLengthUsed = 0;
    h.DestinationLengthUsed = 0;
    h.Prepared = true;
    return true;
}

bool ConversionStream::UnprepareHeader(StreamHeader& h) const
{
    if (!h.Prepared)
        return false;
    h.Prepared = false;
    return true;
}

bool ConversionStream::Convert(StreamHeader& h, std::uint32_t flags)
{
    if (!engine_ || !h.Prepared)
        return false;
    // A start flag restarts the engine only after an earlier step used it; a freshly opened engine
    // needs no restart.
    if ((flags & kConvertStart) && used_) {
        if (!engine_->Restart())
            return false;
        ended_ = false;
    }
    // After the end step the stream holds nothing; more input needs a new start.
    if (ended_)
        return false;
    const bool end = flags & kConvertEnd;
    std::uint32_t frames = h.SourceLength / sourceAlign_;
    // Only a multiple of the engine's granule is converted. With 1000 frames and a granule of 505,
    // 505 frames are converted, and the caller keeps the other 495 through SourceLengthUsed.
    if ((flags & kConvertBlockAlign) && !end)
        frames -= frames % engine_->Granule();
    used_ = true;
    // The end step marks the stream ended whether or not it succeeds, so any further input needs a
    // start step.
    ended_ = end;
    std::uint32_t produced = 0;
    const bool ok = engine_->Convert(h.Source, frames, end, h.Destination, h.DestinationLength, produced);
    // A failed step reports no source bytes used.
    h.SourceLengthUsed = ok ? frames * sourceAlign_ : 0;
    h.DestinationLengthUsed = produced;
    return ok;
}

void ConversionStream::Close()
{
    // Clears both flags so that a later Open starts from a fresh state.
    engine_.reset();
    used_ = false;
    ended_ = false;
}

} // namespace orva::compress
