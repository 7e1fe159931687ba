#include "compress/FormatTagDetails.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <array>

namespace orva::compress {

namespace {

struct TagEntry {
    std::uint16_t tag;
    const char* name;
    std::uint32_t formatSize;
    AVCodecID codec;
};

// Format sizes are those of the standard structures: PCM has no cbSize field (16 bytes), IMA
// ADPCM and GSM 6.10 carry the samples per block (20), MS ADPCM its seven coefficient pairs (50),
// the rest a bare WAVEFORMATEX (18).
constexpr std::array<TagEntry, 8> kTags = {{
    {kTagPcm, "PCM", 16, AV_CODEC_ID_NONE},
    {kTagMsAdpcm, "Microsoft ADPCM", 50, AV_CODEC_ID_ADPCM_MS},
    {kTagALaw, "CCITT A-Law", 18, AV_CODEC_ID_PCM_ALAW},
    {kTagMuLaw, "CCITT u-Law", 18, AV_CODEC_ID_PCM_MULAW},
    {kTagImaAdpcm, "IMA ADPCM", 20, AV_CODEC_ID_ADPCM_IMA_WAV},
    {kTagGsm610, "GSM 6.10", 20, AV_CODEC_ID_GSM_MS},
    {kTagG726, "G.726 ADPCM", 18, AV_CODEC_ID_ADPCM_G726},
    {kTagG722, "G.722 ADPCM", 18, AV_CODEC_ID_ADPCM_G722},
}};

bool Available(const TagEntry& e)
{
    return e.codec == AV_CODEC_ID_NONE || avcodec_find_encoder(e.codec) != nullptr;
}

FormatTagDetails ToDetails(const TagEntry& e)
{
    return FormatTagDetails{e.tag, e.name, e.formatSize};
}

} // namespace

std::optional<FormatTagDetails> FormatTagDetails::Find(std::uint16_t tag)
{
    for (const TagEntry& e : kTags)
        if (e.tag == tag && Available(e))
            return ToDetails(e);
    return std::nullopt;
}

std::vector<FormatTagDetails> FormatTagDetails::All()
{
    std::vector<FormatTagDetails> out;
    for (const TagEntry& e : kTags)
        if (Available(e))
            out.push_back(ToDetails(e));
    return out;
}

int FormatTagDetails::CodecId(std::uint16_t tag)
{
    for (const TagEntry& e : kTags)
        if (e.tag == tag)
            return e.codec;
    return AV_CODEC_ID_NONE;
}

} // namespace orva::compress
