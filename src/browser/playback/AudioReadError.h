#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace orva::browser {

// A failure of the audio file reader. ErrorCode is the failing result: one of the reader's
// own codes below, or a negative FFmpeg error code, whose
// message is FFmpeg's own text for it.
class AudioReadError : public std::runtime_error {
public:
    AudioReadError(std::int32_t code, const std::string& message) : std::runtime_error(message), ErrorCode(code) {}
    // The message of the table (or FFmpeg's text for a negative code).
    explicit AudioReadError(std::int32_t code);

    std::int32_t ErrorCode;
};

// Codes the reader raises itself.
inline constexpr std::int32_t kInvalidBufferSize = 0x08000001;
inline constexpr std::int32_t kNoStream = static_cast<std::int32_t>(0x80040403u);
inline constexpr std::int32_t kFormatsNotCompatible = static_cast<std::int32_t>(0x80040405u);

// The message for a code: the text of the reader's own codes, FFmpeg's text for its own negative codes,
// "Unrecognized error value." for anything else.
std::string AudioReadErrorText(std::int32_t code);

} // namespace orva::browser
