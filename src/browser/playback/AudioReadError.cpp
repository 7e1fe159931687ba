#include "browser/playback/AudioReadError.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cstring>

namespace orva::browser {

namespace {

struct CodeText {
    std::uint32_t code;
    const char* text;
};

// The codes the reader raises itself, with the texts users have always seen for them.
constexpr CodeText kTexts[] = {
    {static_cast<std::uint32_t>(kInvalidBufferSize), "Invalid buffer size."},
    {static_cast<std::uint32_t>(kNoStream), "No stream can be found with the specified attributes."},
    {static_cast<std::uint32_t>(kFormatsNotCompatible), "The stream formats are not compatible."},
};

} // namespace

std::string AudioReadErrorText(std::int32_t code)
{
    for (const CodeText& t : kTexts)
        if (t.code == static_cast<std::uint32_t>(code))
            return t.text;
    // Anything else negative is FFmpeg's own code, with its own text.
    if (code < 0) {
        char buf[300] = {};
        if (av_strerror(code, buf, sizeof buf) == 0 && buf[0])
            return buf;
    }
    return "Unrecognized error value.";
}

AudioReadError::AudioReadError(std::int32_t code) : AudioReadError(code, AudioReadErrorText(code))
{
}

} // namespace orva::browser
