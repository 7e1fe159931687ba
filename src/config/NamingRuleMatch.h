#pragma once
#include <optional>
#include <string>

namespace orva::config {

// The naming rule read backwards: what a recording's file name (without folder and extension)
// says about the channel and the moment the recording started, when the name was made by the
// rule. Used to rebuild a recording's sidecar when a crash damaged it, so the name the user
// chose still tells when and on which channel the audio was recorded.
struct NamedRecording {
    std::string channelName;     // what %name% stood for ("" when the rule has none)
    std::optional<double> start; // day count; only when the rule holds the whole date
};

// Nothing when the name was not made by the rule. Characters that the expansion turns into
// "_" match "_" in the name, and a %name% that occurs twice must stand for the same text.
std::optional<NamedRecording> MatchNamingRule(const std::string& rule, const std::string& fileName);

} // namespace orva::config
