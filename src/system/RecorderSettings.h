#pragma once
#include "config/Config.h"

#include <functional>
#include <optional>
#include <string>

namespace orva::config {
struct OutputFormat;
struct OpusSettings;
struct FlacSettings;
struct Splitting;
} // namespace orva::config
namespace orva::compress {
struct Mp3Settings;
} // namespace orva::compress
namespace orva::archive {
struct ArchiveSettings;
} // namespace orva::archive

namespace orva::system {

// Who may open the settings, the browser and the exit, and the password that guards them.
struct PasswordSettings {
    // The new password as typed (empty: no password); nothing keeps the one stored. Kept as
    // its salted hash (system/PasswordCheck.h), never as typed.
    std::optional<std::string> key;
    bool settings = false;
    bool browser = false;
    bool exit = false;
};

// The recorder's settings record and the commands that change a value in it: each checks the
// value, refuses one it cannot take (error box, nothing changed) or stores it and calls the
// change hook, through which the recorder hands the new values to its threads, saves and
// tells the windows. Loading, reading again for a reload and saving the file are here too.
//
// Thread: the owner thread only. Other threads never see this record; they get values
// (RecordingServices::Publish).
class RecorderSettings {
public:
    explicit RecorderSettings(std::function<void()> changed) : changed_(std::move(changed)) {}
    RecorderSettings(const RecorderSettings&) = delete;
    RecorderSettings& operator=(const RecorderSettings&) = delete;

    const config::SettingsRecord& Get() const { return record_; }
    // For the parts that keep their own entries in the record (channels, devices, reload).
    config::SettingsRecord& Record() { return record_; }

    // config.xml and format.dat at startup, each value moved into its range with a log line.
    void Load();
    // The files read again for a reload, into a new record checked like at startup; nothing
    // (the reason logged) when they cannot be read. hashed: a plain password was hashed.
    std::optional<config::SettingsRecord> ReadAgain(bool& hashed) const;
    // Writes config.xml with the ids of the opened devices, so the next start finds them.
    void Save(const config::DeviceList& activeDevices);

    static std::string FolderProblem(const std::string& folder);
    std::string OutputFormatProblem(const config::OutputFormat& format) const;
    static std::string Mp3Problem(const compress::Mp3Settings& mp3, int sampleRate);
    static compress::Mp3Settings Mp3SettingsAtRate(compress::Mp3Settings mp3, int fromRate, int toRate);
    static std::string OpusProblem(const config::OpusSettings& opus);

    // The stored side of a new sample rate: the codec format starts over at the rate, the MP3
    // settings keep what the rate's list has. The rate's index, or -1 (refused) for a rate
    // the recorder does not take. The caller reopens the devices and reports the change.
    int PrepareSampleRate(int hertz);
    void ApplyMp3Settings(const compress::Mp3Settings& mp3);

    bool SetOutputFormat(const config::OutputFormat& format);
    bool SetMp3Settings(const compress::Mp3Settings& mp3);
    bool SetOpusSettings(const config::OpusSettings& opus);
    bool SetFlacSettings(const config::FlacSettings& flac);
    bool SetSplitting(const config::Splitting& splitting);
    void SetNamingRule(const std::string& mask);
    void SetDays(int days);
    void SetMinFreeMB(int megabytes);
    void SetColumns(int columns);
    void SetAutostartRecording(bool on);
    void SetStayOnTop(bool on);
    void SetStatusLogShown(bool on);
    void SetToolbarShown(bool on);
    void SetMainWindowPlace(int left, int top, int width, int height);
    bool SetPasswords(const PasswordSettings& passwords);
    void SetPlaybackDevice(int index);
    void SetPlaybackVolume(int volume);
    bool SetArchive(const archive::ArchiveSettings& archive);
    bool SetOutputFolder(const std::string& folder);
    bool SetWebSettings(const config::WebSettings& web);
    void SetMixerLine(int k, int line);
    void SetGainControl(bool on);

private:
    static void clampToRanges(config::SettingsRecord& loaded);
    static bool hashPlainPassword(config::SettingsRecord& loaded);
    static void saveHashedPassword(const config::SettingsRecord& loaded);

    config::SettingsRecord record_;
    std::function<void()> changed_;
};

} // namespace orva::system
