#include "browser/playback/AudioFileReader.h"

#include "browser/playback/AudioReadError.h"
#include "browser/playback/RiffChunkCheck.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace orva::browser {

namespace {

constexpr AVRational kStreamTime{1, 10'000'000};
constexpr std::int64_t kMinWindow = 100'000;               // 10 ms
constexpr std::int64_t kMaxWindow = 1'000'000'000'000'000; // 10^15
// How far before its target a seek starts decoding. A codec that carries state from frame to
// frame (MP3's bit reservoir and overlap, GSM's predictor) decodes the first frames after a
// jump wrongly, or as silence; those fall before the target and are dropped.
constexpr std::int64_t kSeekPreroll = 10'000'000; // 1 s

void check(int result)
{
    if (result < 0)
        throw AudioReadError(result);
}

} // namespace

AudioFileReader::AudioFileReader(const std::string& fileName) : fileName_(fileName)
{
    try {
        open();
    } catch (...) {
        close();
        throw;
    }
}

AudioFileReader::~AudioFileReader()
{
    close();
}

void AudioFileReader::open()
{
    if (!RiffChunksFitFile(fileName_))
        throw AudioReadError(AVERROR_INVALIDDATA);
    check(avformat_open_input(&fmt_, fileName_.c_str(), nullptr, nullptr));
    check(avformat_find_stream_info(fmt_, nullptr));
    stream_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream_ < 0)
        throw AudioReadError(kNoStream);
    AVStream* st = fmt_->streams[stream_];
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder)
        throw AudioReadError(AVERROR_DECODER_NOT_FOUND);
    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_)
        throw AudioReadError(AVERROR(ENOMEM));
    check(avcodec_parameters_to_context(codec_, st->codecpar));
    check(avcodec_open2(codec_, decoder, nullptr));
    const int channels = codec_->ch_layout.nb_channels;
    const int rate = codec_->sample_rate;
    if (channels <= 0 || rate <= 0)
        throw AudioReadError(kFormatsNotCompatible);

    if (!makeConverter(codec_->ch_layout, codec_->sample_fmt, rate))
        throw AudioReadError(kFormatsNotCompatible);

    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!frame_ || !packet_)
        throw AudioReadError(AVERROR(ENOMEM));

    format_.formatTag = 1;
    format_.channels = static_cast<std::uint16_t>(channels);
    format_.samplesPerSec = static_cast<std::uint32_t>(rate);
    format_.bitsPerSample = 16;
    format_.blockAlign = static_cast<std::uint16_t>(channels * 2);
    format_.avgBytesPerSec = format_.blockAlign * format_.samplesPerSec;
    format_.cbSize = 0;

    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        duration_ = av_rescale_q(st->duration, st->time_base, kStreamTime);
    else if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0)
        duration_ = av_rescale_q(fmt_->duration, AVRational{1, AV_TIME_BASE}, kStreamTime);
}

void AudioFileReader::close()
{
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    swr_free(&swr_);
    avcodec_free_context(&codec_);
    avformat_close_input(&fmt_);
}

bool AudioFileReader::makeConverter(const AVChannelLayout& layout, int sampleFormat, int rate)
{
    const int channels = layout.nb_channels;
    if (channels <= 0 || rate <= 0 || sampleFormat < 0 || sampleFormat >= AV_SAMPLE_FMT_NB)
        return false;
    AVChannelLayout in{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, channels);
    else
        check(av_channel_layout_copy(&in, &layout));
    // The output stays what the player was told at the start: the file's first channel count
    // and rate, 16-bit interleaved.
    const int outChannels = swr_ ? format_.channels : channels;
    const int outRate = swr_ ? static_cast<int>(format_.samplesPerSec) : rate;
    AVChannelLayout out{};
    av_channel_layout_default(&out, outChannels);
    swr_free(&swr_);
    const int made = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, outRate, &in,
                                         static_cast<AVSampleFormat>(sampleFormat), rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    check(made);
    check(swr_init(swr_));
    swrInFormat_ = sampleFormat;
    swrInRate_ = rate;
    swrInChannels_ = channels;
    return true;
}

bool AudioFileReader::converterFits(const AVFrame& frame) const
{
    return frame.format == swrInFormat_ && frame.sample_rate == swrInRate_ &&
           frame.ch_layout.nb_channels == swrInChannels_;
}

std::int64_t AudioFileReader::framesToTime(std::int64_t frames) const
{
    return av_rescale(frames, 10'000'000, format_.samplesPerSec);
}

std::int64_t AudioFileReader::timeToFrames(std::int64_t t) const
{
    return av_rescale_rnd(t, format_.samplesPerSec, 10'000'000, AV_ROUND_DOWN);
}

std::uint32_t AudioFileReader::Read(void* buffer, std::uint32_t size)
{
    const std::uint32_t align = format_.blockAlign;
    if (size == 0 || !buffer || size < align)
        throw AudioReadError(kInvalidBufferSize);
    const std::int64_t windowEnd = windowStart_ + windowLength_;
    if (windowLength_ != 0 && position_ >= windowEnd)
        return 0;

    // The first frame after a seek places itself by its time stamp, which the window's end is
    // counted from.
    if (pendingOffset_ >= pendingEnd_)
        decodeMore();
    std::int64_t wantFrames = size / align;
    bool cut = false;
    if (windowLength_ != 0) {
        const std::int64_t left = timeToFrames(windowEnd) - nextFrame_;
        if (left <= wantFrames) {
            wantFrames = std::max<std::int64_t>(left, 0);
            cut = true;
        }
    }
    const std::int64_t firstFrame = nextFrame_;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t filled = 0;
    const std::size_t want = static_cast<std::size_t>(wantFrames) * align;
    while (filled < want) {
        if (pendingOffset_ >= pendingEnd_ && !decodeMore())
            break;
        const std::size_t n = std::min(want - filled, pendingEnd_ - pendingOffset_);
        std::memcpy(out + filled, pending_.data() + pendingOffset_, n);
        filled += n;
        pendingOffset_ += n;
        nextFrame_ += static_cast<std::int64_t>(n / align);
    }
    if (pendingOffset_ >= pendingEnd_)
        pendingOffset_ = pendingEnd_ = 0;
    if (filled == 0 && !cut)
        return 0;
    sampleStart_ = framesToTime(firstFrame);
    sampleEnd_ = framesToTime(nextFrame_);
    if (cut && filled == want && sampleEnd_ < windowEnd)
        sampleEnd_ = windowEnd; // the window ends inside the next frame
    if (sampleStart_ > sampleEnd_)
        sampleStart_ = sampleEnd_;
    position_ = sampleEnd_;
    return static_cast<std::uint32_t>(filled);
}

bool AudioFileReader::decodeMore()
{
    for (;;) {
        if (receiveFrame()) {
            convertFrame();
            if (pendingOffset_ < pendingEnd_)
                return true;
            continue;
        }
        if (decoderDone_)
            return false;
        if (inputDone_) {
            // Drained and nothing came: the decoder has nothing more.
            decoderDone_ = true;
            return false;
        }
        const int got = av_read_frame(fmt_, packet_);
        if (got < 0) {
            // A truncated or damaged tail ends the stream like its end does.
            inputDone_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) {
            const int sent = avcodec_send_packet(codec_, packet_);
            // A damaged packet is skipped; the decoder picks up at the next one.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
                check(sent);
        }
        av_packet_unref(packet_);
    }
}

bool AudioFileReader::receiveFrame()
{
    const int got = avcodec_receive_frame(codec_, frame_);
    if (got == 0)
        return true;
    if (got == AVERROR_EOF)
        decoderDone_ = true;
    else if (got != AVERROR(EAGAIN) && got != AVERROR_INVALIDDATA)
        check(got);
    return false;
}

void AudioFileReader::convertFrame()
{
    const int align = format_.blockAlign;
    const int frames = frame_->nb_samples;
    if (frames <= 0) {
        av_frame_unref(frame_);
        return;
    }
    // Right after a seek the decoder starts at a packet before the target: place the first
    // frame by its time stamp, then drop what lies before the target.
    if (resync_) {
        resync_ = false;
        const std::int64_t pts =
            frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
        if (pts != AV_NOPTS_VALUE && pendingEnd_ == 0) {
            const AVStream* st = fmt_->streams[stream_];
            nextFrame_ =
                av_rescale_q(pts - originTs(), st->time_base, AVRational{1, static_cast<int>(format_.samplesPerSec)});
        }
    }
    // A frame unlike the ones before gets a converter of its own; one that cannot be
    // converted at all is damaged and skipped like a damaged packet.
    if (!converterFits(*frame_) && !makeConverter(frame_->ch_layout, frame_->format, frame_->sample_rate)) {
        av_frame_unref(frame_);
        return;
    }
    // The buffer only grows, so the decoded audio is written once, without clearing first.
    // A frame at another rate gives more or fewer frames than it holds.
    const int room = swr_get_out_samples(swr_, frames);
    check(room);
    const std::size_t base = pendingEnd_;
    if (pending_.size() < base + static_cast<std::size_t>(room) * align)
        pending_.resize(base + static_cast<std::size_t>(room) * align);
    std::uint8_t* dst = pending_.data() + base;
    const int converted =
        swr_convert(swr_, &dst, room, const_cast<const std::uint8_t**>(frame_->extended_data), frames);
    av_frame_unref(frame_);
    check(converted);
    pendingEnd_ = base + static_cast<std::size_t>(converted) * align;
    if (skipUntilFrame_ > nextFrame_ && base == 0) {
        const std::int64_t drop = std::min<std::int64_t>(skipUntilFrame_ - nextFrame_, converted);
        pendingOffset_ = static_cast<std::size_t>(drop) * align;
        nextFrame_ += drop;
    }
    if (pendingOffset_ >= pendingEnd_)
        pendingOffset_ = pendingEnd_ = 0;
}

void AudioFileReader::Seek(std::int64_t t)
{
    if (t == position_)
        return;
    if (t < windowStart_)
        t = windowStart_;
    else if (t > duration_)
        t = duration_;
    else if (windowLength_ != 0 && t > windowStart_ + windowLength_)
        t = windowStart_ + windowLength_;
    const std::int64_t from = std::max<std::int64_t>(t - kSeekPreroll, 0);
    std::int64_t landed = 0;
    if (from > 0 && blockFrames() > 0) {
        landed = seekToBlock(timeToFrames(from));
        resync_ = false;
    } else {
        // From the start the decoder trims a codec's start-up delay itself; elsewhere the first
        // frame is placed by its time stamp.
        const AVStream* st = fmt_->streams[stream_];
        const std::int64_t ts = from > 0 ? av_rescale_q(from, kStreamTime, st->time_base) + originTs() : 0;
        int sought = av_seek_frame(fmt_, stream_, ts, AVSEEK_FLAG_BACKWARD);
        if (sought < 0)
            sought = av_seek_frame(fmt_, stream_, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        check(sought);
        landed = timeToFrames(from);
        resync_ = from > 0;
    }
    avcodec_flush_buffers(codec_);
    inputDone_ = decoderDone_ = false;
    pendingOffset_ = pendingEnd_ = 0;
    nextFrame_ = landed;
    skipUntilFrame_ = timeToFrames(t);
    position_ = t;
}

// A WAV file is a row of equal blocks (a frame each for PCM, a few hundred frames for ADPCM and
// GSM) after its header, so a block's place in the file says exactly which frames it holds.
// Its demuxer's own seek works out the time from the header's byte rate instead, which for
// ADPCM is not what the blocks hold and puts the audio seconds away from where it says.
// 0 when the file is no such row of blocks.
std::int64_t AudioFileReader::blockFrames()
{
    if (blockFrames_ >= 0)
        return blockFrames_;
    blockFrames_ = 0;
    AVCodecParameters* par = fmt_->streams[stream_]->codecpar;
    if (std::strcmp(fmt_->iformat->name, "wav") != 0 || par->block_align <= 0)
        return 0;
    const int frames = av_get_audio_frame_duration2(par, par->block_align);
    // The first block's place: where the data begins.
    if (frames <= 0 || av_seek_frame(fmt_, stream_, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return 0;
    for (bool found = false; !found && av_read_frame(fmt_, packet_) >= 0;) {
        found = packet_->stream_index == stream_;
        if (found)
            dataStart_ = packet_->pos; // -1 when the demuxer does not know it
        av_packet_unref(packet_);
    }
    if (dataStart_ >= 0)
        blockFrames_ = frames;
    return blockFrames_;
}

// Seeks to the block holding the frame; returns the block's first frame.
std::int64_t AudioFileReader::seekToBlock(std::int64_t frame)
{
    const std::int64_t block = frame / blockFrames_;
    const int blockBytes = fmt_->streams[stream_]->codecpar->block_align;
    check(av_seek_frame(fmt_, stream_, dataStart_ + block * blockBytes, AVSEEK_FLAG_BYTE));
    return block * blockFrames_;
}

// The stream time stamp of the first sample handed out from the start. MP3 time stamps count
// the encoder's and decoder's start-up delay, which the decoder trims at the start (FFmpeg
// moves the stream's start time past it), so the audio of a time stamp lies that much earlier.
// Ogg Opus time stamps after a seek leave out the encoder's pre-skip, while the stream's start
// time stays at zero: a time stamp's audio lies the pre-skip (at 48 kHz) later.
std::int64_t AudioFileReader::originTs() const
{
    const AVStream* st = fmt_->streams[stream_];
    const std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    if (st->codecpar->codec_id != AV_CODEC_ID_OPUS || st->codecpar->initial_padding <= 0)
        return start;
    return start - av_rescale_q(st->codecpar->initial_padding, AVRational{1, 48000}, st->time_base);
}

void AudioFileReader::SetWindowStart(std::int64_t t)
{
    if (t == windowStart_)
        return;
    if (t < 0)
        t = 0;
    if (t > position_)
        Seek(t);
    windowStart_ = t;
}

void AudioFileReader::SetWindowLength(std::int64_t len)
{
    if (len == windowLength_)
        return;
    if (len != 0 && len < kMinWindow)
        len = kMinWindow;
    if (len > kMaxWindow)
        len = kMaxWindow;
    if (windowStart_ + len < position_)
        Seek(windowStart_);
    windowLength_ = len;
}

} // namespace orva::browser
