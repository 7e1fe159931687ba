/*
 * Joins an error box's caption and text into one log line.
 */
#include "shell/ErrorText.h"

#include "common/DailyLog.h"

namespace orva::shell {

std::string ErrorBoxLogText(const std::string& caption, const std::string& text)
{
    if (caption.empty())
        return common::SingleLineText(text);
    const char last = caption.back();
    // Punctuated captions take a space, others a colon: "Failed" and "x" give "Failed: x".
    const bool punctuated = last == '.' || last == ':' || last == '!' || last == '?';
    return common::SingleLineText(caption + (punctuated ? " " : ": ") + text);
}

} // namespace orva::shell
