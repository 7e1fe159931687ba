#include "compress/MP3writer.h"

#include "common/EventSink.h"

#include <lame/lame.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace orva::compress {

namespace {
// LAME's own bound: one call may return 1.25 bytes per sample plus 7200.
constexpr std::uint32_t kLameSlack = 7200;
constexpr std::uint32_t kFramesPerCall = 4096;
constexpr std::uint32_t kMinOutput = kFramesPerCall * 5 / 4 + kLameSlack;
} // namespace

void MP3writer::LameCloser::operator()(lame_global_struct* l) const
{
    lame_close(l);
}

MP3writer::MP3writer(const std::string& fileName, int channels, int sampleRate, const Mp3Settings& settings)
    : fileName_(std::filesystem::path(fileName).replace_extension(".mp3").string())
    , config_(Mp3Config::Build(channels, sampleRate, settings))
{
    isOpen_ = OpenEncoder();
    if (!isOpen_)
        // Shown without waiting for the user: the compression worker goes on with the queue.
        common::Sink().ShowError("MP3 Encoder Error", "Error opening encoding stream");
    file_.reset(std::fopen(fileName_.c_str(), "wb+"));
    if (!file_)
        throw std::system_error(errno, std::generic_category(), "Cannot create file \"" + fileName_ + "\"");
    output_.resize(std::max<std::uint32_t>(std::uint32_t(std::max(sampleRate, 0)) * 2, kMinOutput));
    carry_ = FrameCarry(2 * std::uint32_t(std::clamp(channels, 1, 2)));
    staging_.resize(std::size_t(kFramesPerCall) * carry_.FrameBytes() / 2);
}

MP3writer::~MP3writer()
{
    Close();
}

bool MP3writer::OpenEncoder()
{
    lame_.reset(lame_init());
    if (!lame_) {
        result_ = -1;
        return false;
    }
    result_ = config_.ApplyTo(lame_.get());
    return result_ == 0;
}

// Keeps the first cause; what fails after it usually fails because of it.
bool MP3writer::fileFailed()
{
    if (!fileError_)
        fileError_ = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    ok_ = false;
    return false;
}

int MP3writer::WriteOut(int bytes)
{
    if (bytes <= 0)
        return 0;
    const std::size_t written = std::fwrite(output_.data(), 1, std::size_t(bytes), file_.get());
    if (written != std::size_t(bytes))
        fileFailed();
    return int(written);
}

bool MP3writer::EncodeFrames(const void* pcm, std::uint32_t frames, std::int32_t& written)
{
    // lame takes a non-const buffer; staging_ is ours and correctly aligned.
    std::memcpy(staging_.data(), pcm, std::size_t(frames) * carry_.FrameBytes());
    const int n = config_.numChannels == 1 ? lame_encode_buffer(lame_.get(), staging_.data(), staging_.data(),
                                                                int(frames), output_.data(), int(output_.size()))
                                           : lame_encode_buffer_interleaved(lame_.get(), staging_.data(), int(frames),
                                                                            output_.data(), int(output_.size()));
    if (n < 0) {
        result_ = n;
        return false;
    }
    result_ = 0;
    chunkBytes_ = n;
    written += WriteOut(n);
    return true;
}

// A run of whole frames, in pieces the staging buffer holds; a failed piece does not stop
// the rest.
bool MP3writer::encodeRun(const std::uint8_t* pcm, std::uint32_t frames, std::int32_t& written)
{
    bool ok = true;
    while (frames > 0) {
        const std::uint32_t n = std::min(frames, kFramesPerCall);
        ok = EncodeFrames(pcm, n, written) && ok;
        pcm += std::size_t(n) * carry_.FrameBytes();
        frames -= n;
    }
    return ok;
}

std::int32_t MP3writer::Encode(const void* data, std::uint32_t count)
{
    if (!isOpen_ || closed_)
        return -1;
    std::int32_t written = 0;
    const bool ok =
        carry_.Feed(static_cast<const std::uint8_t*>(data), count,
                    [&](const std::uint8_t* pcm, std::uint32_t frames) { return encodeRun(pcm, frames, written); });
    return ok ? written : -1;
}

bool MP3writer::Close()
{
    if (closed_)
        return ok_;
    closed_ = true;
    if (isOpen_) {
        // A recording cut off inside a frame: the frame is completed with silence.
        std::int32_t written = 0;
        ok_ = carry_.Finish([&](const std::uint8_t* pcm, std::uint32_t frames) {
            return EncodeFrames(pcm, frames, written);
        }) && ok_;
        flushBytes_ = lame_encode_flush(lame_.get(), output_.data(), int(output_.size()));
        if (flushBytes_ < 0)
            ok_ = false;
        WriteOut(flushBytes_);
    }
    if (file_ && std::fclose(file_.release()) != 0)
        fileFailed();
    output_ = {};
    // The header goes into the closed, complete file; the encoder must still be alive for it.
    if (lame_ && isOpen_ && config_.writeVbrHeader)
        WriteVbrHeader();
    lame_.reset();
    return ok_;
}

void MP3writer::WriteVbrHeader()
{
    // "rb+": the encoder reads the file back and rewrites its first frame in place.
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(fileName_.c_str(), "rb+"));
    if (!f) {
        fileFailed();
        return;
    }
    lame_mp3_tags_fid(lame_.get(), f.get());
    if (std::fclose(f.release()) != 0)
        fileFailed();
}

} // namespace orva::compress
