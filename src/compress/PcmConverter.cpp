/*
 * Converts interleaved signed 16-bit PCM to another rate, channel count and 8- or 16-bit output
 * through a libswresample context. Create builds a converter and runs Init, returning null when
 * setup fails. Callers size their buffer with MaxOutput, then hand chunks to Convert, marking the
 * last with end so that the samples the filter still holds go into the same buffer.
 */
#include "compress/PcmConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

namespace orva::compress {

namespace {
// Room for what the resampling filter holds back and hands out at the end.
constexpr int kFilterSlack = 64;
} // namespace

std::unique_ptr<PcmConverter> PcmConverter::Create(const Setup& setup)
{
    std::unique_ptr<PcmConverter> c(new PcmConverter(setup));
    if (!c->Init())
        return nullptr;
    return c;
}

bool PcmConverter::Init()
{
    swr_.reset();
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, setup_.inChannels);
    av_channel_layout_default(&outLayout, setup_.outChannels);
    const AVSampleFormat outFormat = setup_.outBits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    // Bytes per output frame: two channels at 16 bits give 4.
    outAlign_ = setup_.outChannels * setup_.outBits / 8;
    SwrContext* swr = nullptr;
    const int made = swr_alloc_set_opts2(&swr, &outLayout, outFormat, setup_.outRate, &inLayout, AV_SAMPLE_FMT_S16,
                                         setup_.inRate, 0, nullptr);
    swr_.reset(swr);
    if (made < 0)
        return false;
    // Our own mix instead of the library's -3 dB centre rule: a mono recording played as
    // stereo must sound as loud as before.
    if (setup_.inChannels != setup_.outChannels) {
        const double upmix[2] = {1.0, 1.0};
        const double downmix[2] = {0.5, 0.5};
        // A mono source goes to each output channel at full level; a stereo source is averaged to
        // mono.
        const double* matrix = setup_.inChannels == 1 ? upmix : downmix;
        if (swr_set_matrix(swr_.get(), matrix, setup_.inChannels) < 0)
            return false;
    }
    return swr_init(swr_.get()) >= 0;
}

std::uint64_t PcmConverter::MaxOutput(std::uint32_t frames) const
{
    if (frames == 0)
        return 0;
    // For 1000 frames at 8000 to 16000 Hz: 1064 frames scale to 2128, plus 64 gives 2192 frames,
    // which is 8768 bytes at 4 bytes a frame.
    const std::int64_t out =
        av_rescale_rnd(std::int64_t(frames) + kFilterSlack, setup_.outRate, setup_.inRate, AV_ROUND_UP);
    return std::uint64_t(out + kFilterSlack) * outAlign_;
}

bool PcmConverter::Convert(const std::uint8_t* in, std::uint32_t frames, bool end, std::uint8_t* out,
                           std::uint32_t capacity, std::uint32_t& produced)
{
    produced = 0;
    // Capacity is in bytes; only whole output frames fit, so any remainder is left unused.
    const int room = int(capacity / outAlign_);
    const int n = swr_convert(swr_.get(), &out, room, &in, int(frames));
    if (n < 0)
        return false;
    produced = std::uint32_t(n) * outAlign_;
    if (!end)
        return true;
    std::uint32_t tail = 0;
    const bool ok = Drain(out + produced, capacity - produced, tail);
    produced += tail;
    return ok;
}

bool PcmConverter::Drain(std::uint8_t* out, std::uint32_t capacity, std::uint32_t& produced)
{
    produced = 0;
    // Pulls held-back output until the library returns none; a full buffer counts as success only
    // when nothing is left.
    for (;;) {
        std::uint8_t* at = out + produced;
        const int room = int((capacity - produced) / outAlign_);
        if (room == 0)
            return swr_get_out_samples(swr_.get(), 0) <= 0;
        const int n = swr_convert(swr_.get(), &at, room, nullptr, 0);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        produced += std::uint32_t(n) * outAlign_;
    }
}

bool PcmConverter::Restart()
{
    // Rebuilds the context from the same setup, so anything the filter still held is dropped.
    return Init();
}

} // namespace orva::compress
