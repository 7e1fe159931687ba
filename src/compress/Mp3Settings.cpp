/*
 * Copies six fields of a settings record into the Mp3Settings a recording is encoded with.
 */
#include "compress/Mp3Settings.h"

namespace orva::compress {

Mp3Settings Mp3Settings::FromConfig(const config::SettingsRecord& c)
{
    Mp3Settings s;
    s.Mode = c.Mode;
    s.VBRMax = c.VBRMax;
    s.Bitrate = c.Bitrate;
    s.AvgBitrate = c.AvgBitrate;
    s.VBRQuality = c.VBRQuality;
    s.CRC = c.CRC;
    return s;
}

} // namespace orva::compress
