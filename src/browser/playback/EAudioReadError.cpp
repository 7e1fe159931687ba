/*
 * Turns a reader's result code into the message users see: a fixed table of stream result texts is
 * searched first, then FFmpeg's own text for any other negative code, then a fallback text. The
 * EAudioReadError constructor that takes only a code gets its message from here.
 */
#include "browser/playback/EAudioReadError.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cstring>

namespace orva::browser {

namespace {

// Codes are kept unsigned so the table can hold values above 0x7FFFFFFF as written.
struct CodeText {
    std::uint32_t code;
    const char* text;
};

// The stream results a reader can report, with the texts users have always seen for them.
constexpr CodeText kTexts[] = {
    {0x00040001, "The asynchronous update is pending."},
    {0x00040002, "Sample was not updated after forced completion."},
    {0x00040003, "Reached the end of the stream; the sample wasn't updated."},
    {0x08000001, "Invalid buffer size."},
    {0x80004002, "No interface."},
    {0x80004003, "This method tried to access an invalid pointer."},
    {0x80004004, "The update aborted."},
    {0x80040110, "This class cannot be created as part of an aggregate."},
    {0x80040154, "A specified class is not registered in the registration database."},
    {0x80040401, "An IMediaStream object could not be removed from an IMultiMediaStream object because it still "
                 "contains at least one allocated sample."},
    {0x80040402, "The specified purpose ID can't be used for the call."},
    {0x80040403, "No stream can be found with the specified attributes."},
    {0x80040404, "One or more media streams don't support seeking."},
    {0x80040405, "The stream formats are not compatible."},
    {0x80040406, "This sample already has a pending update."},
    {0x80040407, "The object can't accept the call because its initialize function or equivalent has not been "
                 "called."},
    {0x80040408, "Source already defined."},
    {0x80040409, "The stream type is not valid for this operation."},
    {0x8004040A, "The IMultiMediaStream object is not in running state."},
    {0x80070057, "One of the parameters is invalid."},
};

} // namespace

std::string AudioReadErrorText(std::int32_t code)
{
    // Casting the signed code makes a negative one such as 0x80040403 match its table entry; table
    // codes thus win over FFmpeg's reading of the same value.
    for (const CodeText& t : kTexts)
        if (t.code == static_cast<std::uint32_t>(code))
            return t.text;
    // Anything else negative is FFmpeg's own code, with its own text.
    if (code < 0) {
        // Zeroed so an empty text can be told apart; av_strerror returns 0 when it filled the
        // buffer.
        char buf[300] = {};
        if (av_strerror(code, buf, sizeof buf) == 0 && buf[0])
            return buf;
    }
    // Reached by any code that is neither in the table nor negative with an FFmpeg text, such as 0
    // or 5.
    return "Unrecognized error value.";
}

// Delegates to the constructor taking a message, keeping the code as given.
EAudioReadError::EAudioReadError(std::int32_t code) : EAudioReadError(code, AudioReadErrorText(code))
{
}

} // namespace orva::browser
