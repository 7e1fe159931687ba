// A recording file (wav) as the browser plays it.
#include "AudioFileTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return orva::fuzz::RunAudioFile(data, size, ".wav");
}
