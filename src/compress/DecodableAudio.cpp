#include "compress/DecodableAudio.h"

#include "compress/FfmpegPointers.h"

#include <mutex>

namespace orva::compress {

namespace {

// Enough for any of our formats to hand out its first frame; a file that has given none by
// then is not going to.
constexpr int kPacketsToTry = 64;

CodecContextPtr OpenDecoder(const AVStream& stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return nullptr;
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), stream.codecpar) < 0 ||
        avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return nullptr;
    return ctx;
}

bool ReceivedAudio(AVCodecContext& ctx, AVFrame& frame)
{
    while (avcodec_receive_frame(&ctx, &frame) >= 0) {
        const bool audio = frame.nb_samples > 0;
        av_frame_unref(&frame);
        if (audio)
            return true;
    }
    return false;
}

// The file opened and its audio stream found; nothing when it has none.
InputPtr OpenAudioInput(const std::string& path, int& index)
{
    // FFmpeg's notes on our own outputs (durations it estimates, packets holding several
    // blocks) would fill the program's error output at every compression; its errors stay.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        if (av_log_get_level() > AV_LOG_ERROR)
            av_log_set_level(AV_LOG_ERROR);
    });
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    InputPtr input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return nullptr;
    index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    return index < 0 ? nullptr : std::move(input);
}

} // namespace

bool HoldsDecodableAudio(const std::string& path)
{
    int index = -1;
    InputPtr input = OpenAudioInput(path, index);
    if (!input)
        return false;
    CodecContextPtr ctx = OpenDecoder(*input->streams[index]);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!ctx || !packet || !frame)
        return false;
    for (int n = 0; n < kPacketsToTry && av_read_frame(input.get(), packet.get()) >= 0; ++n) {
        const bool ours = packet->stream_index == index;
        const bool sent = ours && avcodec_send_packet(ctx.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        if (sent && ReceivedAudio(*ctx, *frame))
            return true;
    }
    // Decoders that hold their output back give it up when drained.
    return avcodec_send_packet(ctx.get(), nullptr) >= 0 && ReceivedAudio(*ctx, *frame);
}

int AudioChannelsOf(const std::string& path)
{
    int index = -1;
    const InputPtr input = OpenAudioInput(path, index);
    return input ? input->streams[index]->codecpar->ch_layout.nb_channels : 0;
}

} // namespace orva::compress
