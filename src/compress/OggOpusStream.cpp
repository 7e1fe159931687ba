#include "compress/OggOpusStream.h"

#include <opus/opusenc.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace orva::compress {

namespace {

// The longest a page waits for more audio, in 48 kHz samples: a tenth of a second.
constexpr int kMuxingDelay = 4800;
// How far ahead the encoder looks before it commits a frame (its default is two seconds, for
// files): the same tenth of a second.
constexpr int kDecisionDelay = 4800;
// A middle complexity: a listener's stream costs little of a core and still sounds clean.
constexpr int kComplexity = 5;

struct CommentsDeleter {
    void operator()(OggOpusComments* c) const { ope_comments_destroy(c); }
};

} // namespace

OggOpusStream::OggOpusStream(int channels, int sampleRate, int bitsPerSecondPerChannel)
{
    std::unique_ptr<OggOpusComments, CommentsDeleter> comments(ope_comments_create());
    if (!comments)
        throw std::runtime_error("Cannot make the live stream's tags");
    const OpusEncCallbacks callbacks{&OggOpusStream::writePage, &OggOpusStream::closeStream};
    channels = std::clamp(channels, 1, 2);
    int error = OPE_OK;
    encoder_ = ope_encoder_create_callbacks(&callbacks, this, comments.get(), sampleRate, channels, 0, &error);
    if (!encoder_)
        throw std::runtime_error(std::string("Cannot make the live stream's encoder: ") + ope_strerror(error));
    if (ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(bitsPerSecondPerChannel * channels)) != OPE_OK ||
        ope_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(kComplexity)) != OPE_OK ||
        ope_encoder_ctl(encoder_, OPUS_SET_LSB_DEPTH(16)) != OPE_OK ||
        ope_encoder_ctl(encoder_, OPE_SET_DECISION_DELAY(kDecisionDelay)) != OPE_OK ||
        ope_encoder_ctl(encoder_, OPE_SET_MUXING_DELAY(kMuxingDelay)) != OPE_OK ||
        ope_encoder_ctl(encoder_, OPE_SET_COMMENT_PADDING(0)) != OPE_OK) {
        ope_encoder_destroy(encoder_);
        throw std::runtime_error("Cannot set up the live stream's encoder");
    }
    out_ = &pending_;
    const int flushed = ope_encoder_flush_header(encoder_);
    out_ = nullptr;
    if (flushed != OPE_OK) {
        ope_encoder_destroy(encoder_);
        throw std::runtime_error("Cannot write the live stream's headers");
    }
}

OggOpusStream::~OggOpusStream()
{
    // The stream is cut, not ended: the listener has gone.
    out_ = nullptr;
    ope_encoder_destroy(encoder_);
}

bool OggOpusStream::Write(const std::int16_t* pcm, int frames, std::string& out)
{
    out += pending_;
    pending_.clear();
    out_ = &out;
    const bool ok = frames <= 0 || ope_encoder_write(encoder_, pcm, frames) == OPE_OK;
    out_ = nullptr;
    return ok;
}

int OggOpusStream::writePage(void* self, const unsigned char* data, std::int32_t length)
{
    auto& stream = *static_cast<OggOpusStream*>(self);
    try {
        if (stream.out_)
            stream.out_->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        return 0;
    } catch (...) {
        return 1; // nothing may cross the encoder's callback
    }
}

int OggOpusStream::closeStream(void*)
{
    return 0;
}

} // namespace orva::compress
