/*
 * Holds the settings record in force and is the way it is read, checked and changed. Load and
 * ReadAgain each build a fresh record, move hand-edited values into range, check the format and
 * hash a plain password before the record is used. Save writes it back with the id of each device
 * index. The checking setters call a Problem function or test the input first: a failure is
 * refused with its message and leaves record_ as it was, while success writes record_ and calls
 * changed_. MP3 bitrates are indexes into a per-rate list, so a change of rate translates them by
 * bitrate.
 */
#include "system/RecorderSettings.h"

#include "archive/ArchiveSettings.h"
#include "common/EventLog.h"
#include "common/EventSink.h"
#include "compress/Mp3Settings.h"
#include "config/NamingRule.h"
#include "config/OutputFormat.h"
#include "config/SettingsFile.h"
#include "config/SettingsRanges.h"
#include "config/Splitting.h"
#include "config/WebSettingsCheck.h"
#include "engine/FileAccessMutex.h"
#include "system/CommandFailure.h"
#include "system/FormatCheck.h"
#include "system/PasswordCheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace orva::system {

using common::WriteLog;

// The steps run in a fixed order: clamp, then check the format, then hash. A hash made here is
// written at once from the fresh record, before record_ is replaced.
void RecorderSettings::Load()
{
    // Loaded into a fresh record first, so the one in force only ever holds a complete set.
    auto fresh = std::make_unique<config::SettingsRecord>();
    config::LoadSettings(*fresh);
    clampToRanges(*fresh);
    CheckLoadedFormat(*fresh);
    if (hashPlainPassword(*fresh))
        saveHashedPassword(*fresh);
    // Only here does the checked set replace the record in force, and the file-access folder then
    // follows its DataFolder.
    record_ = *fresh;
    engine::FileAccessMutex::Shared().SetFolder(record_.DataFolder);
}

// The three folders of the record in force are copied over, so the file is read from the same base
// folder. record_ is never touched: nullopt means the file could not be read. hashed tells the
// caller whether a plain password was replaced and the result needs saving.
std::optional<config::SettingsRecord> RecorderSettings::ReadAgain(bool& hashed) const
{
    auto fresh = std::make_unique<config::SettingsRecord>();
    fresh->BaseFolder = record_.BaseFolder;
    fresh->DataFolder = record_.DataFolder;
    fresh->LogsFolder = record_.LogsFolder;
    config::SetDefaults(*fresh);
    try {
        config::ReadSettingsFile(fresh->BaseFolder, *fresh);
    } catch (const std::exception& e) {
        // A half-edited file must not take the running channels' settings with it.
        WriteLog(std::string("Settings not reloaded: ") + e.what());
        return std::nullopt;
    }
    clampToRanges(*fresh);
    CheckLoadedFormat(*fresh);
    hashed = hashPlainPassword(*fresh);
    return *fresh;
}

// Every index up to kMaxChannels is written: with activeDevices.Count 3, indexes 0 to 2 get their
// ids and all later ones an empty id. The ids stay in record_ even when the write fails.
void RecorderSettings::Save(const config::DeviceList& activeDevices)
{
    // Which device each index stands for, so the next start finds them by id.
    for (int k = 0; k < config::kMaxChannels; ++k)
        record_.CardDevice[k] = k < activeDevices.Count ? activeDevices.ids[k] : std::string();
    try {
        config::WriteSettingsFile(record_);
    } catch (const std::exception& e) {
        // Shown by the sink, which also puts every error box into the log.
        common::Sink().ShowError("Could not save settings", e.what());
    }
}

// Returns the position of hertz in kSampleRates, or -1 after the refusal. SamplingRate is not
// changed here, so it still names the old rate, which is read below as the rate to translate from.
int RecorderSettings::PrepareSampleRate(int hertz)
{
    const auto& rates = config::kSampleRates;
    const auto found = std::find(rates.begin(), rates.end(), hertz);
    if (found == rates.end()) {
        Refuse("ORVA does not record at " + std::to_string(hertz) + " Hz.");
        return -1;
    }
    config::SettingsRecord& c = record_;
    // The format is reset to the default for the new rate.
    c.Format = config::DefaultFormat(hertz);
    // The current MP3 bitrate indexes are translated from the old rate's list to the new one's.
    const compress::Mp3Settings kept =
        Mp3SettingsAtRate(compress::Mp3Settings::FromConfig(c), config::SampleRateFromIndex(c.SamplingRate), hertz);
    if (Mp3Problem(kept, hertz).empty()) {
        ApplyMp3Settings(kept);
    } else {
        // When the translated settings do not fit the new list, the mode becomes 0 and the bitrate
        // index 0.
        c.Mode = 0;
        c.Bitrate = 0;
    }
    return static_cast<int>(found - rates.begin());
}

void RecorderSettings::SetGainControl(bool on)
{
    record_.AGCEnabled = on;
    changed_();
}

// A hand-edited value outside its range is moved into it, and the log says which and to what.
void RecorderSettings::clampToRanges(config::SettingsRecord& loaded)
{
    // ClampToRanges returns one line for each value it moved, and each line goes to the log.
    for (const std::string& line : config::ClampToRanges(loaded))
        WriteLog(line);
}

// A plain password in config.xml (an older file, or one edited by hand) still opens what it
// guards, and is replaced by its hash before anything else reads it.
bool RecorderSettings::hashPlainPassword(config::SettingsRecord& loaded)
{
    try {
        // False when there was nothing plain to hash. A failure to hash is logged and also gives
        // false, so the plain value stays in the record and nothing is saved.
        if (!HashPlainPassword(loaded))
            return false;
    } catch (const std::exception& e) {
        WriteLog(std::string("The password in config.xml is plain text and could not be hashed: ") + e.what());
        return false;
    }
    WriteLog("The password in config.xml was plain text: it is now kept as a salted hash.");
    return true;
}

// At startup, before the devices are known: written as loaded, so the saved device ids stay.
void RecorderSettings::saveHashedPassword(const config::SettingsRecord& loaded)
{
    // A failed write is only logged: the record in force still holds the hash, but the file keeps
    // the plain text.
    try {
        config::WriteSettingsFile(loaded);
    } catch (const std::exception& e) {
        WriteLog(std::string("The password's hash could not be saved: ") + e.what());
    }
}

// Returns an empty string when the folder can be written, and otherwise a message to refuse with.
std::string RecorderSettings::FolderProblem(const std::string& folder)
{
    namespace fs = std::filesystem;
    if (folder.empty())
        return "No folder was chosen.";
    std::error_code ec;
    // The error_code overloads keep the filesystem calls from throwing. An existing folder passes
    // through create_directories unchanged.
    fs::create_directories(fs::path(folder), ec);
    if (!fs::is_directory(fs::path(folder), ec))
        return "The folder " + folder + " cannot be created" + (ec ? ": " + ec.message() : std::string("."));
    // Writing is what recording needs, and permissions alone do not tell it (read-only
    // mounts, full disks, ACLs): a real file is made and removed.
    const fs::path probe = fs::path(folder) / ".orva-write-test";
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        out << "ORVA";
        out.flush();
        // The stream's failed state after the flush covers both a file that could not be opened
        // and a write that failed.
        if (!out)
            return "The folder " + folder + " cannot be written.";
    }
    // A probe that cannot be removed is ignored: the folder has already proved writable.
    fs::remove(probe, ec);
    return {};
}

std::string RecorderSettings::OutputFormatProblem(const config::OutputFormat& format) const
{
    // MP3, Opus and FLAC are accepted whatever format names. Only WAV has its format checked
    // against the current sample rate. A codec value outside the four falls out of the switch to
    // the last message.
    switch (format.codec) {
    case config::OutputCodec::Mp3:
    case config::OutputCodec::Opus:
    case config::OutputCodec::Flac: return {};
    case config::OutputCodec::Wav: {
        const int rate = config::SampleRateFromIndex(record_.SamplingRate);
        if (FormatUsable(format.format, rate))
            return {};
        return "Recordings at " + std::to_string(rate) + " Hz cannot be compressed to this format.";
    }
    }
    return "The compression must be WAV, MP3, Opus or FLAC.";
}

compress::Mp3Settings RecorderSettings::Mp3SettingsAtRate(compress::Mp3Settings mp3, int fromRate, int toRate)
{
    // A bitrate index means another bitrate in another rate's list: the same bitrate is
    // looked up, and one the new list lacks becomes -1.
    auto same = [fromRate, toRate](int index) {
        // An index outside the old rate's list has no bitrate to look up and becomes -1.
        if (index < 0 || index >= config::BitrateListSizeAtRate(fromRate))
            return -1;
        // For example, if index 5 at the old rate is 128 kbit/s and the new list has 128 at index
        // 3, the result is 3.
        const int kbps = config::BitrateFromIndexAtRate(index, fromRate);
        for (int i = 0; i < config::BitrateListSizeAtRate(toRate); ++i)
            if (config::BitrateFromIndexAtRate(i, toRate) == kbps)
                return i;
        return -1;
    };
    // A copy of the input is kept so that each field is translated from its old value.
    const compress::Mp3Settings before = mp3;
    mp3.Bitrate = same(before.Bitrate);
    mp3.VBRMax = same(before.VBRMax);
    mp3.AvgBitrate = same(before.AvgBitrate);
    // What the mode does not use is kept as it was.
    if (mp3.VBRMax < 0 && mp3.Mode == 0)
        mp3.VBRMax = before.VBRMax;
    if (mp3.AvgBitrate < 0 && mp3.Mode != 2)
        mp3.AvgBitrate = before.AvgBitrate;
    return mp3;
}

std::string RecorderSettings::Mp3Problem(const compress::Mp3Settings& mp3, int sampleRate)
{
    // Each index must lie in 0 to size - 1 of the list for this sample rate.
    const int size = config::BitrateListSizeAtRate(sampleRate);
    auto outside = [size](int index) { return index < 0 || index >= size; };
    switch (mp3.Mode) {
    case 0:
        if (outside(mp3.Bitrate))
            return "The MP3 bitrate is not one of the list.";
        return {};
    case 1:
        // VBRQuality is checked only in mode 1, where it must lie from 0 to 8.
        if (outside(mp3.Bitrate) || outside(mp3.VBRMax))
            return "The MP3 bitrates are not ones of the list.";
        if (mp3.VBRQuality < 0 || mp3.VBRQuality > 8)
            return "The MP3 quality must lie between 0 and 8.";
        return {};
    case 2:
        if (outside(mp3.Bitrate) || outside(mp3.VBRMax) || outside(mp3.AvgBitrate))
            return "The MP3 bitrates are not ones of the list.";
        return {};
    default: return "The MP3 bitrate mode must be constant, variable or average.";
    }
}

std::string RecorderSettings::OpusProblem(const config::OpusSettings& opus)
{
    // Both bounds are inclusive, and so is the complexity range below.
    if (opus.bitrate < config::kOpusBitrateMin || opus.bitrate > config::kOpusBitrateMax)
        return "The Opus bitrate must lie between " + std::to_string(config::kOpusBitrateMin) + " and " +
               std::to_string(config::kOpusBitrateMax) + " kbit/s.";
    if (opus.complexity < 0 || opus.complexity > config::kOpusComplexityMax)
        return "The Opus complexity must lie between 0 and " + std::to_string(config::kOpusComplexityMax) + ".";
    return {};
}

bool RecorderSettings::SetOutputFormat(const config::OutputFormat& format)
{
    const std::string problem = OutputFormatProblem(format);
    if (!problem.empty())
        return Refuse(problem);
    // The codec is kept as its integer value.
    record_.Codec = static_cast<int>(format.codec);
    record_.Format = format.format;
    changed_();
    return true;
}

bool RecorderSettings::SetMp3Settings(const compress::Mp3Settings& mp3)
{
    const std::string problem = Mp3Problem(mp3, config::SampleRateFromIndex(record_.SamplingRate));
    if (!problem.empty())
        return Refuse(problem);
    ApplyMp3Settings(mp3);
    changed_();
    return true;
}

void RecorderSettings::ApplyMp3Settings(const compress::Mp3Settings& mp3)
{
    config::SettingsRecord& c = record_;
    c.Mode = mp3.Mode;
    c.Bitrate = mp3.Bitrate;
    c.AvgBitrate = mp3.AvgBitrate;
    c.VBRMax = mp3.VBRMax;
    c.VBRQuality = mp3.VBRQuality;
    c.CRC = mp3.CRC;
}

bool RecorderSettings::SetOpusSettings(const config::OpusSettings& opus)
{
    const std::string problem = OpusProblem(opus);
    if (!problem.empty())
        return Refuse(problem);
    record_.OpusBitrate = opus.bitrate;
    record_.OpusComplexity = opus.complexity;
    changed_();
    return true;
}

bool RecorderSettings::SetFlacSettings(const config::FlacSettings& flac)
{
    if (flac.level < 0 || flac.level > config::kFlacLevelMax)
        return Refuse("The FLAC level must lie between 0 and " + std::to_string(config::kFlacLevelMax) + ".");
    record_.FlacLevel = flac.level;
    changed_();
    return true;
}

bool RecorderSettings::SetSplitting(const config::Splitting& splitting)
{
    const auto& minutes = config::kSplitMinutes;
    // The interval in minutes must be one of kSplitMinutes, and the record keeps its position in
    // that list. Overlap and clock alignment are stored without a check.
    const auto found = std::find(minutes.begin(), minutes.end(), splitting.interval.count());
    if (found == minutes.end())
        return Refuse("ORVA does not split recordings every " + std::to_string(splitting.interval.count()) +
                      " minutes.");
    record_.SplitInterval = static_cast<int>(found - minutes.begin());
    record_.Overlap = splitting.overlap.count();
    record_.TimeAlign = splitting.alignToClock;
    changed_();
    return true;
}

void RecorderSettings::SetNamingRule(const std::string& mask)
{
    record_.Mask = mask;
    changed_();
}

void RecorderSettings::SetDays(int days)
{
    // Values outside 0 to 1095 are moved to the nearer bound.
    record_.Days = std::clamp(days, 0, 1095);
    changed_();
}

void RecorderSettings::SetMinFreeMB(int megabytes)
{
    // A value below kMinFreeDefault is raised to it.
    record_.MinFreeMB = std::max(config::kMinFreeDefault, megabytes);
    changed_();
}

void RecorderSettings::SetColumns(int columns)
{
    record_.Columns = config::ColumnsClamped(columns);
    changed_();
}

void RecorderSettings::SetAutostartRecording(bool on)
{
    record_.Autostart = on;
    changed_();
}

void RecorderSettings::SetStayOnTop(bool on)
{
    record_.Stayontop = on;
    changed_();
}

void RecorderSettings::SetStatusLogShown(bool on)
{
    record_.Status = on;
    changed_();
}

void RecorderSettings::SetToolbarShown(bool on)
{
    record_.Toolbar = on;
    changed_();
}

void RecorderSettings::SetMainWindowPlace(int left, int top, int width, int height)
{
    // A zero or negative width or height is ignored.
    if (width <= 0 || height <= 0)
        return;
    config::SettingsRecord& c = record_;
    // An unchanged place returns before changed_, so calling this again with the same numbers
    // raises no notice.
    if (c.WindowLeft == left && c.WindowTop == top && c.WindowWidth == width && c.WindowHeight == height)
        return;
    c.WindowLeft = left;
    c.WindowTop = top;
    c.WindowWidth = width;
    c.WindowHeight = height;
    changed_();
}

bool RecorderSettings::SetPasswords(const PasswordSettings& passwords)
{
    // When passwords.key is empty, the stored hash is kept. An empty string clears it, and any
    // other text is hashed. A hash failure is refused before any field changes.
    std::string key = record_.PasswordKey;
    if (passwords.key) {
        try {
            key = passwords.key->empty() ? std::string() : HashPassword(*passwords.key);
        } catch (const std::exception& e) {
            return Refuse(std::string("The password cannot be set: ") + e.what());
        }
    }
    config::SettingsRecord& c = record_;
    c.PasswordKey = key;
    c.PasswordSettings = passwords.settings;
    c.PasswordBrowser = passwords.browser;
    c.PasswordExit = passwords.exit;
    changed_();
    return true;
}

void RecorderSettings::SetPlaybackDevice(int index)
{
    record_.PlaybackCard = index;
    changed_();
}

void RecorderSettings::SetPlaybackVolume(int volume)
{
    record_.PlaybackVolume = volume;
    changed_();
}

bool RecorderSettings::SetArchive(const archive::ArchiveSettings& archive)
{
    // The archive's own check runs first, and nothing is stored when it finds a problem.
    if (const std::string problem = archive::ArchiveSettingsProblem(archive); !problem.empty())
        return Refuse(problem);
    record_.ArchiveDatabase = archive.database;
    record_.ArchiveFolder = archive.folder;
    record_.ArchiveRecorder = archive.recorder;
    record_.ArchiveKeepLocalDays = archive.keepLocalDays;
    changed_();
    return true;
}

bool RecorderSettings::SetOutputFolder(const std::string& folder)
{
    // FolderProblem creates the folder if needed and probes it by writing a file, so this can
    // change the disk even when it refuses.
    const std::string problem = FolderProblem(folder);
    if (!problem.empty())
        return Refuse(problem);
    record_.OutputPath = folder;
    changed_();
    return true;
}

bool RecorderSettings::SetWebSettings(const config::WebSettings& web)
{
    const std::string problem = config::WebSettingsProblem(web);
    if (!problem.empty())
        return Refuse(problem);
    record_.Web = web;
    changed_();
    return true;
}

void RecorderSettings::SetMixerLine(int k, int line)
{
    // An index outside the channel range is ignored without a refusal, and changed_ is not called.
    if (k < 0 || k >= config::kMaxChannels)
        return;
    record_.MixerLine[k] = line;
    changed_();
}

} // namespace orva::system
