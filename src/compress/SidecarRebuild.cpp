/*
 * Recovers a recording whose sidecar is damaged by rebuilding its sidecar record from the audio
 * file that carries the sidecar's own stem. SidecarDamaged decides whether a rebuild applies.
 * RecordingFolders lists the folders to search. RebuildSidecarRecord starts from a record built
 * from the current settings, then overrides its status, kind, rate, times and channel name with
 * what the audio file and its name show. Nothing is written to disk here; the caller receives the
 * record.
 */
#include "compress/SidecarRebuild.h"

#include "compress/PcmWavReader.h"
#include "config/Config.h"
#include "config/NamingRuleMatch.h"
#include "platform/DateTime.h"
#include "platform/LocalTime.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

namespace orva::compress {

namespace {

namespace fs = std::filesystem;
using engine::SidecarRecord;

struct AudioFile {
    std::string path;
    int compressedKind = -1; // the output kind of an MP3, Opus or FLAC file; -1 for a WAV file
    timespec modified{};
    std::uint64_t size = 0;
};

// Folders are tried in the given order, and within each folder WAV comes before MP3, Opus and
// FLAC. The first regular file found wins, so a compressed file in an earlier folder beats a WAV
// in a later one.
std::optional<AudioFile> findAudio(const std::string& stem, const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders) {
        for (const int kind : {-1, SidecarRecord::kMp3, SidecarRecord::kOpus, SidecarRecord::kFlac}) {
            const char* extension = kind < 0 ? ".wav" : SidecarRecord::CompressedExtension(kind);
            const std::string path = (fs::path(folder) / (stem + extension)).string();
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                return AudioFile{path, kind, st.st_mtim, std::uint64_t(st.st_size)};
        }
    }
    return std::nullopt;
}

// The settings, as a new recording's record takes them.
SidecarRecord recordFromSettings(const config::SettingsRecord& c)
{
    SidecarRecord r;
    r.outputKind = c.Codec;
    r.sampleRate = config::SampleRateFromIndex(c.SamplingRate);
    r.format = c.Format;
    r.mp3 = SidecarRecord::EncoderBlockOf(c);
    return r;
}

// What the audio file says: its kind and, for PCM, its rate and length in days.
double describeAudio(const AudioFile& audio, SidecarRecord& r)
{
    // A compressed file reports a length of 0, so its start falls back to the file's change time.
    if (audio.compressedKind >= 0) {
        r.status = SidecarRecord::kCompressed;
        r.outputKind = audio.compressedKind;
        return 0;
    }
    PcmWavReader pcm(audio.path);
    // A WAV that PcmWavReader rejects is taken to be the codec WAV written by a conversion.
    if (!pcm.Ok()) { // a codec WAV file: the compression's result
        r.status = SidecarRecord::kCompressed;
        r.outputKind = 0;
        return 0;
    }
    const config::WaveFormatEx format = pcm.GetFormat();
    r.status = SidecarRecord::kRecording;
    r.sampleRate = static_cast<std::int32_t>(format.samplesPerSec);
    // These guards keep the division below from dividing by zero and the unsigned subtraction from
    // wrapping on a file shorter than its header.
    if (format.avgBytesPerSec == 0 || audio.size < PcmWavReader::kHeaderSize)
        return 0;
    // For example, 1,764,000 data bytes at 176,400 bytes per second give 10 s, which is 10 / 86400
    // ≈ 0.000116 days.
    return double(audio.size - PcmWavReader::kHeaderSize) / format.avgBytesPerSec / 86400.0;
}

} // namespace

bool SidecarDamaged(const std::string& sidecarPath)
{
    struct stat st {};
    if (::stat(sidecarPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // A file shorter than one record is judged damaged without being read.
    if (std::uint64_t(st.st_size) < SidecarRecord::kSize)
        return true;
    try {
        const SidecarRecord r = engine::ReadSidecar(sidecarPath);
        return r.status < SidecarRecord::kRecording || r.status > SidecarRecord::kFailed;
    } catch (const std::exception&) {
        return false; // unreadable, not damaged: nothing a rebuild could do about it
    }
}

std::optional<SidecarRecord> RebuildSidecarRecord(const std::string& sidecarPath,
                                                  const std::vector<std::string>& audioFolders,
                                                  const config::SettingsRecord& settings)
{
    const std::string stem = fs::path(sidecarPath).stem().string();
    const auto audio = findAudio(stem, audioFolders);
    if (!audio)
        return std::nullopt;
    SidecarRecord r = recordFromSettings(settings);
    r.audioPath = audio->path;
    const double length = describeAudio(*audio, r);
    const double modified = platform::LocalDayCount(audio->modified);
    // The channel name falls back to the stem when the rule does not match or yields no name. It
    // is then cut to kNameMax.
    const auto named = config::MatchNamingRule(settings.Mask, stem);
    r.channelName =
        engine::CutText(named && !named->channelName.empty() ? named->channelName : stem, SidecarRecord::kNameMax);
    r.startTime = named && named->start ? *named->start : modified - length;
    // A start taken from the name can lie after the change time, so the end is held at or after
    // the start.
    r.endTime = std::max(r.startTime, modified);
    if (r.status == SidecarRecord::kRecording)
        r.endTime = r.startTime; // the crash recovery closes it from the file
    return r;
}

std::vector<std::string> RecordingFolders(const config::SettingsRecord& settings)
{
    std::vector<std::string> folders;
    auto add = [&folders](const std::string& folder) {
        // Empty entries and repeats are skipped while first-seen order is kept, so the output
        // folder is always searched first.
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    add(settings.OutputPath);
    for (const config::ChannelEntry& e : settings.Channels)
        add(e.Folder);
    return folders;
}

} // namespace orva::compress
