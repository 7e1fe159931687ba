#include "compress/CodecWavWriter.h"

#include "compress/CompressionError.h"
#include "compress/FormatTagDetails.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orva::compress {

namespace {

bool WriteU32(RiffWriter& file, std::uint32_t v)
{
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    return file.Write(b, 4) == 4;
}

std::unique_ptr<std::uint8_t[]> Allocate(std::uint32_t size)
{
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
}

} // namespace

CodecWavWriter::CodecWavWriter(const config::WaveFormatEx& source, const config::FormatBlock& destination)
    : source_(source)
    , destination_(destination)
{
}

CodecWavWriter::~CodecWavWriter()
{
    try {
        Close();
    } catch (...) {
        // The owner that wanted to know called Close itself.
    }
    Release();
}

void CodecWavWriter::Open(const std::string& fileName)
{
    if (open_)
        return;
    fileName_ = fileName;
    pending_ = 0;
    sampleCount_ = 0;
    flags_ = kConvertStart | kConvertBlockAlign;
    try {
        if (!stream_.Open(source_, destination_))
            throw CompressionError("Can not open conversion stream. Current codec support only one channel. "
                                   "Please select another codec at control panel");
        // A tenth of a second of source frames, rounded to the nearest frame, at least one.
        const std::uint64_t frames =
            std::max<std::uint64_t>(1, (std::uint64_t(source_.samplesPerSec) * 100 + 500) / 1000);
        sourceSize_ = std::uint32_t(frames * source_.blockAlign);
        sourceBuffer_ = Allocate(sourceSize_);
        if (!sourceBuffer_)
            throw CompressionError("Not enougth memory for source buffer");
        if (!stream_.Size(sourceSize_, destinationSize_))
            throw CompressionError("Can not get size of destination buffer");
        if (destinationSize_ == 0)
            throw CompressionError("Source buffer to small for conversion");
        destinationBuffer_ = Allocate(destinationSize_);
        if (!destinationBuffer_)
            throw CompressionError("Not enougth memory for destination buffer");
        WriteHeader();
    } catch (...) {
        Release();
        throw;
    }
    open_ = true;
}

// "RIFF" size "WAVE", "fmt " with as many bytes as the codec says a format of this tag has,
// "fact" with the sample count for compressed formats, then "data". Only the two sizes and
// the sample count are rewritten at the end.
void CodecWavWriter::WriteHeader()
{
    const auto details = FormatTagDetails::Find(config::ReadWaveFormat(destination_.data()).formatTag);
    if (!details)
        throw CompressionError("Unable to get size of format description");
    const std::uint32_t formatSize = std::min<std::uint32_t>(details->FormatSize, config::kFormatSize);
    if (!file_.Open(fileName_))
        throw fileError("Can not open file");
    riff_ = RiffChunk{};
    riff_.formType = FourCC("WAVE");
    bool ok = file_.CreateChunk(riff_, true);
    RiffChunk format{FourCC("fmt "), formatSize};
    ok = ok && file_.CreateChunk(format, false) && file_.Write(destination_.data(), formatSize) == formatSize &&
         file_.Ascend(format);
    if (details->Tag != kTagPcm) {
        fact_ = RiffChunk{FourCC("fact"), 4};
        ok = ok && file_.CreateChunk(fact_, false) && WriteU32(file_, 0);
    }
    data_ = RiffChunk{FourCC("data"), 0};
    ok = ok && file_.CreateChunk(data_, false);
    if (!ok)
        throw fileError("Can not create file header");
}

std::uint32_t CodecWavWriter::Write(const void* data, std::uint32_t count)
{
    if (!open_)
        return 0;
    bytesWritten_ = 0;
    const auto* in = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        const std::uint32_t k = std::min(count, sourceSize_ - pending_);
        std::memcpy(sourceBuffer_.get() + pending_, in, k);
        pending_ += k;
        in += k;
        count -= k;
        if (pending_ == sourceSize_)
            ConvertBlock(false);
    }
    return bytesWritten_;
}

void CodecWavWriter::ConvertBlock(bool final)
{
    if (final && pending_ == 0) {
        // The end step needs input; one silent frame lets the codec hand out what it holds.
        std::memset(sourceBuffer_.get(), 0, source_.blockAlign);
        pending_ = source_.blockAlign;
    }
    if (final && pending_ % source_.blockAlign != 0) {
        // A recording cut off inside a frame: complete the frame with silence rather than
        // refuse the whole file for half a sample.
        const std::uint32_t whole = (pending_ / source_.blockAlign + 1) * source_.blockAlign;
        std::memset(sourceBuffer_.get() + pending_, 0, whole - pending_);
        pending_ = whole;
    }
    StreamHeader header;
    header.Source = sourceBuffer_.get();
    header.SourceLength = pending_;
    header.Destination = destinationBuffer_.get();
    header.DestinationLength = destinationSize_;
    if (!stream_.PrepareHeader(header))
        throw CompressionError("Can not preapre stream header");
    if (final)
        flags_ = (flags_ & ~kConvertBlockAlign) | kConvertEnd;
    const bool converted = stream_.Convert(header, flags_);
    flags_ &= ~kConvertStart;
    stream_.UnprepareHeader(header);
    if (!converted)
        throw CompressionError("Can not convert data");
    if (header.SourceLengthUsed == 0 && header.DestinationLengthUsed == 0)
        throw CompressionError("Destination buffer to small for conversion");
    sampleCount_ += header.SourceLengthUsed / source_.blockAlign;
    // The codec has taken these bytes whatever the file does next; a caller that goes on after a
    // failed write must not have them converted twice.
    pending_ -= header.SourceLengthUsed;
    std::memmove(sourceBuffer_.get(), sourceBuffer_.get() + header.SourceLengthUsed, pending_);
    if (header.DestinationLengthUsed > 0) {
        const std::size_t n = file_.Write(destinationBuffer_.get(), header.DestinationLengthUsed);
        bytesWritten_ += std::uint32_t(n);
        if (n < header.DestinationLengthUsed)
            throw fileError("Failed to write data to file");
    }
}

void CodecWavWriter::Close()
{
    if (!open_)
        return;
    open_ = false;
    try {
        ConvertBlock(true);
        FinishFile();
    } catch (...) {
        Release();
        throw;
    }
    Release();
}

// The chunk sizes and the sample count, then the file itself: its buffered tail may only now
// meet a full disk, and a file that did not reach the disk must not pass for a good one.
void CodecWavWriter::FinishFile()
{
    bool ok = file_.Ascend(data_) && file_.Ascend(riff_);
    if (config::ReadWaveFormat(destination_.data()).formatTag != kTagPcm)
        ok = ok && file_.Seek(fact_.dataOffset) && WriteU32(file_, sampleCount_);
    if (!ok)
        throw fileError("Can not correct file header");
    if (!file_.Close())
        throw fileError("Failed to write data to file");
}

// A failure of the file, not of the codec: the system's reason goes with the fixed text.
CompressionError CodecWavWriter::fileError(const char* message) const
{
    std::error_code cause;
    if (file_.Error() != 0)
        cause = std::error_code(file_.Error(), std::generic_category());
    return CompressionError(message, -1, cause);
}

void CodecWavWriter::Release()
{
    file_.Close();
    stream_.Close();
    sourceBuffer_.reset();
    destinationBuffer_.reset();
}

} // namespace orva::compress
