#pragma once
#include "config/Config.h"

#include <string>

namespace orva::compress {

// The one-line description of the chosen recording format that the control panel shows under
// "Audio Compression".

// "MP3 Mode: CBR; Bitrate: 128 Kb/s; CRC Enabled;" and its VBR and ABR forms, bitrates read
// in the list of the record's sample rate.
std::string getmp3string(const config::SettingsRecord& c);

// "Opus Bitrate: 24 Kb/s per channel; Complexity: 10;" or "FLAC Level: 5;" when one of them
// is chosen, the MP3 description when the MP3 codec is chosen, otherwise "WAV " + the format tag's name +
// two blanks + the format's description.
std::string updateformatstring(const config::SettingsRecord& c);

} // namespace orva::compress
