#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace orva::config {

inline constexpr int kMaxChannels = 64;
inline constexpr int kMaxCards = 21;
inline constexpr size_t kShortTextMax = 128;
inline constexpr size_t kWaveFormatSize = 18;
inline constexpr size_t kFormatSize = 531; // WAVEFORMATEX + 513 bytes of codec data

inline constexpr std::array<int, 7> kSampleRates = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
inline constexpr std::array<int, 8> kSplitMinutes = {1, 5, 15, 20, 30, 60, 120, 180};
inline constexpr std::array<const char*, 8> kSplitIntervalNames = {"1 Min",  "5 Min",  "15 Min",  "20 Min",
                                                                   "30 Min", "1 Hour", "2 Hours", "3 Hours"};
inline constexpr std::array<const char*, 4> kChannelModeNames = {"Left Channel", "Right Channel",
                                                                 "Both Channels as Mono", "Stereo Channel"};
inline constexpr std::array<const char*, 4> kColumnNames = {"One Column", "Two Columns", "Three Columns",
                                                            "Four Columns"};

inline constexpr const char* kDefaultMask = "%yy%-%mn%-%dd%-%hh%-%nn%-%ss%-%name%";

using FormatBlock = std::array<std::uint8_t, kFormatSize>;

// The WAVEFORMATEX head of a format block, little-endian on disk.
struct WaveFormatEx {
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint32_t samplesPerSec = 44100;
    std::uint32_t avgBytesPerSec = 88200;
    std::uint16_t blockAlign = 2;
    std::uint16_t bitsPerSample = 16;
    std::uint16_t cbSize = 0;
};
WaveFormatEx ReadWaveFormat(const std::uint8_t* bytes);
void WriteWaveFormat(const WaveFormatEx& f, std::uint8_t* bytes);
// 16-bit mono PCM at the given rate, the extra bytes zero.
FormatBlock DefaultFormat(int sampleRate);

// Pre-roll of a voice-activated channel, in milliseconds: the bounds of the setting and the
// value a new channel gets (older settings without it mean none).
inline constexpr int kMaxPreRollMs = 5000;
inline constexpr int kDefaultPreRollMs = 1000;

// One configured channel.
struct ChannelEntry {
    // Every field: a settings reload restarts exactly the channels whose entries differ.
    bool operator==(const ChannelEntry&) const = default;

    int Card = 0;
    int Ch = 0;
    std::string Name;
    int Volume = 32768;
    std::string Folder;
    int Mode = 1;
    int VOXLevel = 5;
    int VOXTime = 2;
    int DelIfSmaller = 1;
    // Milliseconds of the sound before a voice-activated recording's first loud block that its
    // file begins with, so the first words are not cut off.
    int PreRoll = kDefaultPreRollMs;
};

// Where the web console listens. Port 0 switches it off; an address other than a loopback one
// needs a certificate and key (TLS) unless Insecure is set.
struct WebSettings {
    std::string Address{"127.0.0.1"};
    int Port{8347};
    std::string Certificate;
    std::string Key;
    bool Insecure{false};
    // Further names the console answers to (space or comma separated), besides its address and
    // the loopback names; a request naming any other host is refused.
    std::string Hosts;
    // A page's session ends after this many hours unused.
    int SessionHours{12};
    bool operator==(const WebSettings&) const = default;
};

// The settings record, a plain value. The running recorder owns the one in force and only its
// owner thread touches it; other threads get the values they need handed over (a recording
// file its RecordingSettings, the cleanup its folders and limits). Stored values are kept as
// read from the file so that a file round-trips; every use of an index goes through the
// clamping accessors below.
struct SettingsRecord {
    std::string OutputPath;
    std::string PasswordKey; // its yescrypt hash (system/PasswordCheck.h); empty: none
    std::array<ChannelEntry, kMaxChannels> Channels;
    std::array<int, kMaxChannels> MixerLine{};
    // The capture device (its sound-server id) each device index stood for when the settings
    // were saved, so a device missing at the next start keeps its index and its channels
    // rather than handing both to the next device. Empty where unknown (older files): that
    // index then goes to the devices in the order they are listed.
    std::array<std::string, kMaxChannels> CardDevice{};
    int SamplingRate{5};
    FormatBlock Format{};
    bool Status{true};
    int Number{1};
    int Columns{1};
    bool PasswordSettings{false};
    bool PasswordBrowser{false};
    bool PasswordExit{false};
    bool AGCEnabled{false};
    int SplitInterval{4};
    bool TimeAlign{false};
    int Days{100};
    bool Autostart{false};
    bool Toolbar{true};
    bool Stayontop{false};
    std::string Mask{kDefaultMask};
    int PlaybackCard{0};
    int PlaybackVolume{-3000};
    int Codec{0};
    int Mode{0}; // MP3 bitrate mode
    int VBRMax{0};
    int Bitrate{5};
    int AvgBitrate{5};
    int VBRQuality{5};
    bool CRC{true};
    std::string LogsFolder;
    std::string DataFolder;
    std::string BaseFolder; // ends in "/"
    int Overlap{0};
    // Free space the cleanup keeps on every output file system, in MB: 0 = no such rule,
    // kMinFreeDefault = the default (a share of the file system's size).
    int MinFreeMB{-1};
    // Compression workers; 0 = one per core but one.
    int CompressionWorkers{0};
    // Ogg Opus (kbit/s per channel, encoder complexity) and FLAC (compression level).
    int OpusBitrate{24};
    int OpusComplexity{10};
    int FlacLevel{5};
    // Where the user put the main window (its frame's top left corner) and the size given to
    // it; a width of 0 = never placed by the user, the window is placed by the desktop.
    int WindowLeft{0};
    int WindowTop{0};
    int WindowWidth{0};
    int WindowHeight{0};
    // The shared archive of many recorders: a PostgreSQL catalogue (a libpq connection string;
    // empty switches the archive off) and a mounted folder for the audio. An empty recorder
    // name stands for the host name; KeepLocalDays > 0 deletes archived recordings locally
    // after that many days.
    std::string ArchiveDatabase;
    std::string ArchiveFolder;
    std::string ArchiveRecorder;
    int ArchiveKeepLocalDays{0};
    WebSettings Web{};
};

// The longest an archived recording may be kept locally, in days (ten years).
inline constexpr int kMaxKeepLocalDays = 3650;

// MinFreeMB when the settings file does not say.
inline constexpr int kMinFreeDefault = -1;

// Every stored field and channel entry to its default; the three folders stay.
void SetDefaults(SettingsRecord& c);

// Cuts a name or folder to the 128 characters a short text holds, never inside a character.
std::string ShortText(const std::string& s);

// A channel folder as it is stored: cut like any short text, except that a folder equal to
// OutputPath stays whole. Equality with OutputPath is what marks a channel that uses the
// default folder, and a base folder deeper than 128 characters must not turn that into a
// cut-off path that points somewhere else.
std::string StoredFolder(const std::string& folder, const std::string& outputPath);

// Index accessors. The recorder moves a loaded value into its range (config/SettingsRanges.h),
// but a record made elsewhere may hold any: an out-of-range index picks the nearest end of its
// list, so no value can reach past a list. Every reader of an
// index goes through one of these.
int ClampIndex(int index, int size);
int SampleRateFromIndex(int index);
int SplitMinutesFromIndex(int index);
int ColumnsClamped(int columns); // 1..4
int NumberClamped(int number);   // 0..64

// kbit/s of an MP3 bitrate index, in the list of a sample rate in Hz (128 for a rate outside
// the known ones).
int BitrateFromIndexAtRate(int index, int sampleRate);
// Number of entries in the list of a sample rate in Hz (12 or 14).
int BitrateListSizeAtRate(int sampleRate);

// A list of capture devices: the ones the sound layer lists, or the ones opened by index.
struct DeviceList {
    std::array<std::string, kMaxCards> names;
    std::array<std::string, kMaxCards> ids; // empty for the primary capture device
    int Count = 0;
    // The name of device k; empty when there is none.
    std::string NameAt(int k) const { return k >= 0 && k < Count && k < kMaxCards ? names[k] : std::string(); }
};

// "[" Name "]  " device name " : " channel mode name.
std::string ChannelListLine(const SettingsRecord& c, int entry, const DeviceList& active);

} // namespace orva::config
