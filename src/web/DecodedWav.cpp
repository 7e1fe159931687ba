#include "web/DecodedWav.h"

#include "browser/playback/RiffChunkCheck.h"
#include "browser/playback/AudioFileReader.h"
#include "engine/WavHeader.h"

#include <algorithm>
#include <cstring>

namespace orva::web {

namespace {

constexpr std::uint16_t kPcmTag = 1;
constexpr std::size_t kDecodeBytes = 64 * 1024;
constexpr std::int64_t kTicksPerSecond = 10'000'000; // the reader's 100 ns units

} // namespace

std::unique_ptr<DecodedWav> DecodedWav::Open(std::shared_ptr<platform::FileDescriptor> fd)
{
    const auto layout = browser::ReadWaveLayout(fd->Get());
    if (!layout || layout->format.formatTag == kPcmTag)
        return nullptr;
    config::WaveFormatEx pcm;
    pcm.formatTag = kPcmTag;
    pcm.channels = layout->format.channels;
    pcm.samplesPerSec = layout->format.samplesPerSec;
    pcm.bitsPerSample = 16;
    pcm.blockAlign = static_cast<std::uint16_t>(pcm.channels * 2);
    pcm.avgBytesPerSec = pcm.blockAlign * pcm.samplesPerSec;
    pcm.cbSize = 0;
    try {
        return std::unique_ptr<DecodedWav>(new DecodedWav(std::move(fd), pcm, layout->frames));
    } catch (const std::exception&) {
        return nullptr; // a codec the reader cannot decode: the file is served as it is
    }
}

DecodedWav::DecodedWav(std::shared_ptr<platform::FileDescriptor> fd, const config::WaveFormatEx& pcm,
                       std::uint64_t frames)
    : fd_(std::move(fd))
    // By the descriptor already checked, never by a name that could be swapped meanwhile.
    , reader_(std::make_unique<browser::AudioFileReader>("/proc/self/fd/" + std::to_string(fd_->Get())))
    , frameBytes_(pcm.blockAlign)
    , rate_(pcm.samplesPerSec)
{
    // The reader decodes at the file's own rate and channel count; anything else is not this file.
    const config::WaveFormatEx& decoded = reader_->Format();
    if (decoded.channels != pcm.channels || decoded.samplesPerSec != pcm.samplesPerSec)
        throw std::runtime_error("the decoder disagrees with the header");
    dataSize_ = std::min(frames * frameBytes_, engine::WavHeader::MaxDataSize(frameBytes_));
    const engine::WavHeader::Bytes header = engine::WavHeader::Build(pcm, dataSize_);
    header_.assign(header.begin(), header.end());
}

DecodedWav::~DecodedWav() = default;

bool DecodedWav::WriteFrom(std::uint64_t offset, std::size_t length, const Write& write)
{
    if (offset < header_.size()) {
        const std::size_t n = std::min<std::uint64_t>(length, header_.size() - offset);
        return write(reinterpret_cast<const char*>(header_.data() + offset), n);
    }
    const std::uint64_t at = offset - header_.size();
    if (at >= dataSize_)
        return false;
    if (at < bufferStart_ || at >= bufferStart_ + buffer_.size()) {
        try {
            decodeAt(at / frameBytes_ * frameBytes_);
        } catch (const std::exception&) {
            return false;
        }
    }
    const std::size_t from = static_cast<std::size_t>(at - bufferStart_);
    return write(buffer_.data() + from, std::min(length, buffer_.size() - from));
}

void DecodedWav::decodeAt(std::uint64_t from)
{
    if (from != readerAt_) {
        // The first tick whose frame is the one wanted: rounded up, never to the frame before.
        const std::uint64_t frame = from / frameBytes_;
        reader_->Seek(static_cast<std::int64_t>((frame * kTicksPerSecond + rate_ - 1) / rate_));
        readerAt_ = from;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kDecodeBytes / frameBytes_ * frameBytes_, dataSize_ - from));
    buffer_.resize(want);
    std::size_t filled = 0;
    while (filled < want) {
        const std::uint32_t got = reader_->Read(buffer_.data() + filled, static_cast<std::uint32_t>(want - filled));
        if (got == 0)
            break;
        filled += got;
    }
    // A stream that ends before its header's count is made up with silence, so the length
    // promised holds.
    std::memset(buffer_.data() + filled, 0, want - filled);
    bufferStart_ = from;
    readerAt_ = from + want;
}

} // namespace orva::web
