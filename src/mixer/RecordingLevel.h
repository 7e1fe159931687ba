#pragma once
#include "platform/sound/SoundServices.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace orva::mixer {

// The recording side of one capture device's source: its lines (the source's ports; a source
// without ports has one line, the source itself), the selected line, the recording level of
// each side (the source's volume on the recording scale, 0..65535 for up to its full level) and
// the automatic gain control that nudges the level after every capture pass.
//
// Channel modes name a side: 0 left, 1 right, 2 both as mono, 3 stereo. "Selected" means the
// line is the one recorded: its port is the active one, or a source without ports is unmuted.
//
// The main thread chooses lines and sets levels while a capture thread's gain control reads and
// writes the level, so every operation holds an internal lock. Gain control allocates nothing.
// Calls answer a platform::SoundError: NotOpen without controls, InvalidArgument for a line
// the source does not have, or what the sound server answered.
class RecordingLevel {
public:
    // Opens the controls of the capture device with that id: the id the capture itself is opened
    // by, so both reach the same device however the list of devices changes. None without an id.
    RecordingLevel(platform::SoundServices& sound, const std::optional<std::string>& deviceId);
    RecordingLevel(const RecordingLevel&) = delete;
    RecordingLevel& operator=(const RecordingLevel&) = delete;

    // Closes what is open, then opens the controls of the capture device with that id (none
    // without an id). The error says why none are open.
    std::error_code Open(const std::optional<std::string>& deviceId);
    bool Available() const;

    // The lines by name: the ports' descriptions, or the source's own description for a source
    // without ports. Empty without controls. Asks the server for its ports as they are now (the
    // ones it last listed when it does not answer).
    std::vector<std::string> Lines();
    // The line last selected (0 until one is).
    int Line() const { return line_.load(); }
    // Makes the line the recorded one; the level stays exactly as the source has it (written
    // back, a level above full would come back cut).
    std::error_code SelectLine(int line);

    // Sets the level of a channel mode's side (both for mono; stereo has no single level and
    // sets nothing) and selects the line again.
    std::error_code SetLevel(int channelMode, int level);
    // The level of a channel mode's side; for mono each side halved toward zero, then added. 0
    // for stereo, any other mode, or when the level cannot be read.
    int Level(int channelMode);
    std::error_code Levels(int& left, int& right);
    std::error_code Unmute();

    // One step of automatic gain control after a capture pass: each side on its own, a loud
    // side down and a quiet side up by one step within bounds; the new level is written, with
    // the line selected, only when a side moved.
    void AdjustGain(int leftPeak, int rightPeak);

private:
    std::error_code refreshPortsLocked();
    // Selects the current line; nothing for a line the source does not have.
    std::error_code selectLocked();
    bool lineExistsLocked(int line) const;

    platform::SoundServices& sound_;
    std::atomic<int> line_{0};

    mutable std::mutex mutex_;
    std::unique_ptr<platform::SourceControls> controls_;
    std::vector<platform::SourcePort> ports_; // as last read; gain control selects from these
};

} // namespace orva::mixer
