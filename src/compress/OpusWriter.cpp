#include "compress/OpusWriter.h"

#include "common/EventSink.h"

#include <opus/opusenc.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace orva::compress {

namespace {

constexpr std::uint32_t kFramesPerCall = 4096;

struct CommentsDeleter {
    void operator()(OggOpusComments* c) const { ope_comments_destroy(c); }
};

} // namespace

OpusWriter::OpusWriter(const std::string& fileName, int channels, int sampleRate, const config::OpusSettings& settings,
                       const RecordingTags& tags)
    : file_(std::filesystem::path(fileName).replace_extension(".opus").string(), "wb")
    , carry_(2 * std::uint32_t(std::clamp(channels, 1, 2)))
{
    samples_.resize(std::size_t(kFramesPerCall) * carry_.FrameBytes() / 2);
    if (!open(std::clamp(channels, 1, 2), sampleRate, settings, tags))
        // Shown without waiting for the user: the compression worker goes on with the queue.
        common::Sink().ShowError("Opus Encoder Error", "Error opening encoding stream");
}

OpusWriter::~OpusWriter()
{
    Close();
}

bool OpusWriter::open(int channels, int sampleRate, const config::OpusSettings& settings, const RecordingTags& tags)
{
    std::unique_ptr<OggOpusComments, CommentsDeleter> comments(ope_comments_create());
    if (!comments)
        return false;
    ope_comments_add(comments.get(), "TITLE", tags.channelName.c_str());
    ope_comments_add(comments.get(), "DATE", tags.startTime.c_str());
    ope_comments_add(comments.get(), "ENCODED_BY", tags.recorder.c_str());
    const OpusEncCallbacks callbacks{&OpusWriter::writePage, &OpusWriter::closeFile};
    int error = OPE_OK;
    // Mapping family 0: one stream, mono or stereo, as every player expects.
    encoder_ = ope_encoder_create_callbacks(&callbacks, this, comments.get(), sampleRate, channels, 0, &error);
    if (!encoder_)
        return false;
    if (ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(settings.bitrate * 1000 * channels)) != OPE_OK ||
        ope_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(settings.complexity)) != OPE_OK ||
        // The recordings are 16-bit: the encoder need not spend bits below that.
        ope_encoder_ctl(encoder_, OPUS_SET_LSB_DEPTH(16)) != OPE_OK) {
        ope_encoder_destroy(encoder_);
        encoder_ = nullptr;
        return false;
    }
    return true;
}

int OpusWriter::writePage(void* self, const unsigned char* data, std::int32_t length)
{
    return static_cast<OpusWriter*>(self)->file_.Write(data, std::size_t(length)) ? 0 : 1;
}

// The writer closes the file itself, where it can see the error.
int OpusWriter::closeFile(void*)
{
    return 0;
}

bool OpusWriter::encodeFrames(const std::uint8_t* pcm, std::uint32_t frames)
{
    while (frames > 0) {
        const std::uint32_t n = std::min(frames, kFramesPerCall);
        // The bytes are little-endian PCM, as the machine's; copied for the alignment.
        std::memcpy(samples_.data(), pcm, std::size_t(n) * carry_.FrameBytes());
        if (ope_encoder_write(encoder_, samples_.data(), int(n)) != OPE_OK)
            return false;
        pcm += std::size_t(n) * carry_.FrameBytes();
        frames -= n;
    }
    return true;
}

std::int32_t OpusWriter::Encode(const void* data, std::uint32_t count)
{
    if (!encoder_ || closed_)
        return -1;
    const std::int64_t before = file_.Written();
    const bool ok =
        carry_.Feed(static_cast<const std::uint8_t*>(data), count,
                    [this](const std::uint8_t* pcm, std::uint32_t frames) { return encodeFrames(pcm, frames); });
    return file_.Outcome(ok, before);
}

bool OpusWriter::Close()
{
    if (closed_)
        return file_.Ok();
    closed_ = true;
    if (encoder_) {
        const bool last =
            carry_.Finish([this](const std::uint8_t* pcm, std::uint32_t frames) { return encodeFrames(pcm, frames); });
        // Drain writes the last pages and the end of the stream.
        if (!last || ope_encoder_drain(encoder_) != OPE_OK)
            file_.EncoderFailed();
        ope_encoder_destroy(encoder_);
        encoder_ = nullptr;
    } else {
        file_.EncoderFailed();
    }
    return file_.Close();
}

} // namespace orva::compress
