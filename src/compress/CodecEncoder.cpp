/*
 * Encodes interleaved 16-bit samples through libavcodec. Create runs Init, which opens the codec,
 * rejects it unless MatchesFormat confirms the promised block and codec data, and allocates one
 * reusable frame and packet. Convert copies input into the frame through Fill and hands each full
 * frame to Send. At the end it sends the remainder and drains the codec. Restart reopens
 * everything through Init.
 */
#include "compress/CodecEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cstring>

namespace orva::compress {

namespace {
// Frame size for encoders that take any number of samples per call.
constexpr std::uint32_t kVariableFrame = 4096;

bool PickSampleFormat(const AVCodec* codec, AVSampleFormat& format)
{
    // Only 16-bit formats, interleaved or planar, are taken, because Fill copies samples
    // unchanged. The first one in the codec's list wins.
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_S16P) {
            format = *f;
            return true;
        }
    return false;
}
} // namespace

std::unique_ptr<CodecEncoder> CodecEncoder::Create(const Setup& setup)
{
    std::unique_ptr<CodecEncoder> e(new CodecEncoder(setup));
    if (!e->Init())
        return nullptr;
    return e;
}

bool CodecEncoder::Init()
{
    packet_.reset();
    frame_.reset();
    ctx_.reset();
    const AVCodec* codec = avcodec_find_encoder(AVCodecID(setup_.codecId));
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    if (!codec || !PickSampleFormat(codec, format))
        return false;
    ctx_.reset(avcodec_alloc_context3(codec));
    if (!ctx_)
        return false;
    ctx_->sample_rate = setup_.rate;
    ctx_->sample_fmt = format;
    ctx_->bit_rate = setup_.bitRate;
    ctx_->time_base = AVRational{1, setup_.rate};
    av_channel_layout_default(&ctx_->ch_layout, setup_.channels);
    AVDictionary* options = nullptr;
    // Only the two ADPCM encoders are given a block_size. Other block formats keep the codec's own
    // frame size, which MatchesFormat checks.
    if (setup_.samplesPerBlock > 0 && (codec->id == AV_CODEC_ID_ADPCM_IMA_WAV || codec->id == AV_CODEC_ID_ADPCM_MS))
        av_dict_set_int(&options, "block_size", setup_.blockAlign, 0);
    const int opened = avcodec_open2(ctx_.get(), codec, &options);
    av_dict_free(&options);
    // A codec that opened with other parameters makes Create return nothing, rather than write
    // data that differs from the format block.
    if (opened < 0 || !MatchesFormat())
        return false;

    planar_ = format == AV_SAMPLE_FMT_S16P;
    variableFrames_ = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    // Codecs without a fixed frame size report 0 and are fed kVariableFrame samples per frame.
    frameSize_ = ctx_->frame_size > 0 ? std::uint32_t(ctx_->frame_size) : kVariableFrame;
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_)
        return false;
    frame_->format = format;
    frame_->nb_samples = int(frameSize_);
    frame_->sample_rate = setup_.rate;
    // The buffer is sized once for frameSize_ samples. Send only lowers nb_samples for a short
    // frame.
    if (av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout) < 0 || av_frame_get_buffer(frame_.get(), 0) < 0)
        return false;
    filled_ = 0;
    pts_ = 0;
    return true;
}

// The encoder must write what the format block promises: the same block size and samples per
// block, and for MS ADPCM the same coefficient table; otherwise the file would lie about its
// content.
bool CodecEncoder::MatchesFormat() const
{
    if (setup_.samplesPerBlock > 0 &&
        (ctx_->frame_size != setup_.samplesPerBlock || ctx_->block_align != setup_.blockAlign))
        return false;
    if (!setup_.extra.empty() && (ctx_->extradata_size != int(setup_.extra.size()) ||
                                  std::memcmp(ctx_->extradata, setup_.extra.data(), setup_.extra.size()) != 0))
        return false;
    return true;
}

std::uint32_t CodecEncoder::Granule() const
{
    // Block formats must be fed whole blocks: a 256-byte mono IMA block holds 505 samples.
    if (setup_.samplesPerBlock > 0)
        return std::uint32_t(setup_.samplesPerBlock);
    // Stream formats: the fewest samples that fill whole bytes (8 covers 2 to 5 bits).
    return setup_.bits > 0 && setup_.bits < 8 ? 8 : 1;
}

std::uint64_t CodecEncoder::BytesPerFrame() const
{
    // For stream formats, bits are rounded up to bytes: 4096 frames of mono 3-bit audio give
    // (12288 + 7) / 8 = 1536.
    if (setup_.samplesPerBlock > 0)
        return std::uint64_t(setup_.blockAlign) * (frameSize_ / std::uint32_t(setup_.samplesPerBlock));
    return (std::uint64_t(frameSize_) * setup_.channels * setup_.bits + 7) / 8;
}

std::uint64_t CodecEncoder::MaxOutput(std::uint32_t frames) const
{
    if (frames == 0)
        return 0;
    // Up to one frame minus a sample may already be waiting, and the end pads the last frame.
    const std::uint64_t codecFrames = (std::uint64_t(frames) + 2 * frameSize_ - 1) / frameSize_;
    return codecFrames * BytesPerFrame();
}

void CodecEncoder::Fill(const std::uint8_t* in, std::uint32_t offset, std::uint32_t count)
{
    const int channels = setup_.channels;
    if (!planar_) {
        std::memcpy(frame_->data[0] + std::size_t(offset) * 2 * channels, in, std::size_t(count) * 2 * channels);
        return;
    }
    for (int c = 0; c < channels; ++c) {
        // Channel c's samples start 2*c bytes into each input frame and step by a whole frame.
        // memcpy reads them without assuming alignment.
        auto* dst = reinterpret_cast<std::int16_t*>(frame_->data[c]) + offset;
        const std::uint8_t* src = in + 2 * c;
        for (std::uint32_t i = 0; i < count; ++i, src += 2 * channels)
            std::memcpy(dst + i, src, 2);
    }
}

bool CodecEncoder::Send(bool flush, std::uint8_t* out, std::uint32_t capacity, std::uint32_t& produced)
{
    // A flush sends no frame. Otherwise nb_samples drops to the filled count, so a short last
    // frame is sent as it is, and pts advances by that many samples.
    if (!flush) {
        frame_->nb_samples = int(filled_);
        frame_->pts = pts_;
        pts_ += filled_;
    }
    if (avcodec_send_frame(ctx_.get(), flush ? nullptr : frame_.get()) < 0)
        return false;
    for (;;) {
        const int r = avcodec_receive_packet(ctx_.get(), packet_.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0)
            return false;
        // Packets are appended after the output of earlier Sends in the same Convert. A packet
        // that would pass capacity is released, and the conversion fails.
        const bool fits = std::uint64_t(produced) + packet_->size <= capacity;
        if (fits)
            std::memcpy(out + produced, packet_->data, std::size_t(packet_->size));
        produced += fits ? std::uint32_t(packet_->size) : 0;
        av_packet_unref(packet_.get());
        if (!fits)
            return false;
    }
    filled_ = 0;
    // The encoder may still hold a reference to the samples just sent; refill a private copy.
    return flush || av_frame_make_writable(frame_.get()) >= 0;
}

bool CodecEncoder::Convert(const std::uint8_t* in, std::uint32_t frames, bool end, std::uint8_t* out,
                           std::uint32_t capacity, std::uint32_t& produced)
{
    produced = 0;
    const std::uint32_t align = 2 * std::uint32_t(setup_.channels);
    while (frames > 0) {
        // With frameSize_ 505, filled_ 500 and 20 input frames, 5 frames complete the current
        // frame and 15 start the next.
        const std::uint32_t take = std::min(frames, frameSize_ - filled_);
        Fill(in, filled_, take);
        filled_ += take;
        in += std::size_t(take) * align;
        frames -= take;
        if (filled_ == frameSize_ && !Send(false, out, capacity, produced))
            return false;
    }
    // Encoders that take any frame length get the rest at once, so their output is never late.
    if (!end)
        return !(variableFrames_ && filled_ > 0) || Send(false, out, capacity, produced);
    // The partial frame goes first, then a null frame drains the codec. After that, only Restart
    // makes it take frames again.
    if (filled_ > 0 && !Send(false, out, capacity, produced))
        return false;
    return Send(true, out, capacity, produced);
}

bool CodecEncoder::Restart()
{
    return Init();
}

} // namespace orva::compress
