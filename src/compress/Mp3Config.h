#pragma once
#include "compress/Mp3Settings.h"

#include <cstdint>

struct lame_global_struct;

namespace orva::compress {

// The encoder configuration for one MP3 file, in the terms the LAME encoder has always been
// driven with (the old lame_enc configuration record), and how it is handed to libmp3lame.
struct Mp3Config {
    static constexpr int kChannelStereo = 0;
    static constexpr int kChannelMono = 3;
    static constexpr int kNoPreset = -1;
    static constexpr int kPresetAbr = 11;
    static constexpr int kPresetCbr = 12;
    static constexpr int kVbrMethodNone = -1;
    static constexpr int kVbrMethodDefault = 0;
    static constexpr int kVbrMethodAbr = 4;

    int sampleRate = 0;
    int resampleRate = 0; // 0: the output keeps the input rate
    int channelMode = kChannelStereo;
    int numChannels = 2;
    int bitrate = 0;    // kbit/s: CBR rate, or the VBR/ABR minimum
    int maxBitrate = 0; // kbit/s
    int preset = 0;
    int mpegVersion = 1; // 1 MPEG-1, 0 MPEG-2 (below 32 kHz)
    bool privateBit = false;
    bool crc = false;
    bool copyright = false;
    bool original = true;
    bool writeVbrHeader = false; // VBR and ABR
    bool enableVbr = false;
    int vbrQuality = 0; // 0 best .. 9
    int abrBps = 0;     // ABR target in bit/s
    int vbrMethod = kVbrMethodNone;
    bool noReservoir = false;
    bool strictIso = false;
    int quality = 5;

    // Bitrate indices are read in the list of the recording's own sample rate: that is the list
    // they were chosen from when the recording was made.
    static Mp3Config Build(int channels, int sampleRate, const Mp3Settings& settings);

    // Sets up a fresh encoder; returns 0 or the encoder's error code.
    int ApplyTo(lame_global_struct* lame) const;
};

} // namespace orva::compress
