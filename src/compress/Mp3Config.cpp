#include "compress/Mp3Config.h"

#include <lame/lame.h>

#include <algorithm>

namespace orva::compress {

namespace {

int PresetFor(int mode)
{
    switch (mode) {
    case 0: return Mp3Config::kPresetCbr;
    case 1: return Mp3Config::kNoPreset;
    case 2: return Mp3Config::kPresetAbr;
    default: return 0;
    }
}

int VbrMethodFor(int mode)
{
    switch (mode) {
    case 1: return Mp3Config::kVbrMethodDefault;
    case 2: return Mp3Config::kVbrMethodAbr;
    default: return Mp3Config::kVbrMethodNone;
    }
}

// The bitrate mode, VBR quality and ABR target where no LAME preset takes care of them.
void ApplyRateControl(const Mp3Config& c, lame_t lame)
{
    if (c.enableVbr) {
        lame_set_VBR_q(lame, c.vbrQuality);
        lame_set_VBR(lame, c.vbrMethod == Mp3Config::kVbrMethodAbr    ? vbr_abr
                           : c.vbrMethod == Mp3Config::kVbrMethodNone ? vbr_off
                                                                      : vbr_default);
    } else {
        lame_set_VBR(lame, vbr_off);
    }
    lame_set_brate(lame, c.bitrate);
    if (c.abrBps > 0) {
        lame_set_VBR(lame, vbr_abr);
        lame_set_VBR_mean_bitrate_kbps(lame, std::clamp((c.abrBps + 500) / 1000, 8, 320));
    }
}

} // namespace

Mp3Config Mp3Config::Build(int channels, int sampleRate, const Mp3Settings& s)
{
    Mp3Config c;
    c.sampleRate = sampleRate;
    c.numChannels = channels;
    c.channelMode = channels == 1 ? kChannelMono : kChannelStereo;
    c.bitrate = config::BitrateFromIndexAtRate(s.Bitrate, sampleRate);
    c.maxBitrate = config::BitrateFromIndexAtRate(s.VBRMax, sampleRate);
    c.preset = PresetFor(s.Mode);
    c.mpegVersion = sampleRate >= 32000 ? 1 : 0;
    c.crc = s.CRC;
    // ABR varies its bitrate too: without the header players guess its length from the first
    // frame and show (and seek) it wrongly.
    c.writeVbrHeader = s.Mode == 1 || s.Mode == 2;
    c.enableVbr = s.Mode != 0;
    c.vbrQuality = std::clamp(8 - s.VBRQuality, 0, 9);
    c.abrBps = s.Mode == 2 ? config::BitrateFromIndexAtRate(s.AvgBitrate, sampleRate) * 1000 : 0;
    c.vbrMethod = VbrMethodFor(s.Mode);
    return c;
}

int Mp3Config::ApplyTo(lame_global_struct* lame) const
{
    if (lame_set_in_samplerate(lame, sampleRate) < 0 || lame_set_num_channels(lame, numChannels) < 0)
        return -1;
    lame_set_bWriteVbrTag(lame, 0);
    if (preset == kPresetAbr)
        lame_set_preset(lame, std::clamp(abrBps / 1000, 8, 320));
    if (preset == kPresetCbr) {
        lame_set_preset(lame, bitrate);
        lame_set_VBR(lame, vbr_off);
    }
    if (preset != kPresetAbr && preset != kPresetCbr)
        ApplyRateControl(*this, lame);
    // Plain stereo or mono, never joint stereo: the sides of a logger's stereo pair are often
    // two unrelated sources.
    lame_set_mode(lame, channelMode == kChannelMono ? MONO : STEREO);
    // The file keeps the recording's rate; a rate MP3 cannot carry is an error, not a silent
    // resampling.
    if (lame_set_out_samplerate(lame, resampleRate > 0 ? resampleRate : sampleRate) < 0)
        return -1;
    lame_set_strict_ISO(lame, strictIso);
    lame_set_copyright(lame, copyright);
    lame_set_original(lame, original);
    lame_set_error_protection(lame, crc);
    lame_set_extension(lame, privateBit);
    if (bitrate > 0)
        lame_set_VBR_min_bitrate_kbps(lame, bitrate);
    if (maxBitrate > 0)
        lame_set_VBR_max_bitrate_kbps(lame, maxBitrate);
    lame_set_disable_reservoir(lame, noReservoir);
    lame_set_bWriteVbrTag(lame, writeVbrHeader);
    lame_set_quality(lame, quality);
    return lame_init_params(lame);
}

} // namespace orva::compress
