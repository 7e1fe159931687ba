#pragma once
#include "common/ChannelTypes.h"
#include "config/Config.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orva::engine {

// The small record that lies beside every recording: when it started and ended, how loud it
// got, what state it is in and how it is to be compressed. On disk it is exactly 973 bytes,
// packed and little-endian, the same on every machine, so that recordings and their records
// can be moved between installations.
struct SidecarRecord {
    static constexpr std::size_t kSize = 973;
    static constexpr std::size_t kNameMax = 128; // bytes of the channel name field
    static constexpr std::size_t kPathMax = 255; // bytes of the audio path field

    // Status values: the numbers of common::SidecarStatus, as the file stores them.
    static constexpr int kRecording = static_cast<int>(common::SidecarStatus::Recording);
    static constexpr int kClosed = static_cast<int>(common::SidecarStatus::Closed); // waiting for or in compression
    static constexpr int kCompressed = static_cast<int>(common::SidecarStatus::Compressed);
    static constexpr int kFailed = static_cast<int>(common::SidecarStatus::Failed); // compression failed

    // Output kinds: the numbers of config::OutputCodec, as the file stores them.
    static constexpr int kCodecWav = 0;
    static constexpr int kMp3 = 1;
    static constexpr int kOpus = 2;
    static constexpr int kFlac = 3;

    // The encoder settings of the moment the file was opened. For MP3 (and codec WAV, which
    // keeps them for nothing) the MP3 settings; the other kinds reuse its fields, so the record
    // keeps its size: Opus has its kbit/s per channel in Bitrate and its complexity in
    // VBRQuality, FLAC its level in VBRQuality.
    struct Mp3Block {
        std::int32_t Mode = 0;
        std::int32_t VBRMax = 0;
        std::int32_t Bitrate = 0;
        std::int32_t AvgBitrate = 0;
        std::int32_t VBRQuality = 0;
        bool CRC = false;
    };

    std::int32_t version = 2;
    double startTime = 0; // day count, local time
    double endTime = 0;   // equal to startTime while recording
    std::int32_t peakLevel = 0;
    std::int32_t status = kRecording;
    std::int32_t outputKind = 0; // kCodecWav, kMp3, kOpus or kFlac
    std::string channelName;     // at most kNameMax bytes are stored
    std::string audioPath;       // at most kPathMax bytes are stored
    std::int32_t sampleRate = 0;
    config::FormatBlock format{};
    Mp3Block mp3;

    // Compressed or given up on: nothing in the program still writes or reads the audio, so
    // the recording may be deleted.
    bool Finished() const { return status == kCompressed || status == kFailed; }

    // The encoder block for the codec the settings choose.
    static Mp3Block EncoderBlockOf(const config::SettingsRecord& c);
    // The extension of the compressed file of an MP3, Opus or FLAC record (".mp3" for a kind no
    // version knows, as any kind but 0 always was); nullptr for codec WAV, which keeps ".wav".
    static const char* CompressedExtension(int outputKind);
    // "WAV", "MP3", "Opus" or "FLAC": how lists and the archive name the kind ("MP3" for a kind
    // no version knows, as the compression takes it).
    static const char* FormatName(int outputKind);

    using Bytes = std::array<std::uint8_t, kSize>;
    Bytes Encode() const;
    static SidecarRecord Decode(const Bytes& bytes);
    // Why these bytes cannot be the record of a real recording, or nullptr when they can: a
    // text longer than its field or holding a NUL byte, or a start or end time that is no
    // moment (NaN, infinite) or lies outside the years 1 to 9999. Decode reads such bytes
    // all the same; whoever lists recordings counts them as unreadable instead.
    static const char* Implausible(const Bytes& bytes);
};

// A text cut to at most maxBytes without splitting a UTF-8 character.
std::string CutText(const std::string& s, std::size_t maxBytes);

// dataFolder + "/" + the audio file's name with its extension replaced by ".orva".
std::string SidecarPathFor(const std::string& audioPath, const std::string& dataFolder);

// The sidecars of a folder (folder + "/" + name, as SidecarPathFor makes them): plain files
// ending in ".orva", not hidden. Throws std::filesystem::filesystem_error when the folder
// cannot be listed.
std::vector<std::string> SidecarFilesIn(const std::string& folder);

// Creates (or replaces) a sidecar. Only for a new recording, which nobody else knows yet, so
// it does not take the file-access lock. Throws std::system_error.
void CreateSidecar(const std::string& path, const SidecarRecord& record);

// Reads a sidecar under the file-access lock. Throws std::system_error when it cannot be
// read and std::runtime_error when it is shorter than a record; the lock is released first.
SidecarRecord ReadSidecar(const std::string& path);

// Updates an existing sidecar in place under the file-access lock; never creates one.
void WriteSidecar(const std::string& path, const SidecarRecord& record);

// The same two for a caller that holds FileAccessMutex::Shared() already, so that checking a
// record and acting on it (publishing a compressed file) is one step for every other user.
SidecarRecord ReadSidecarLocked(const std::string& path);
void WriteSidecarLocked(const std::string& path, const SidecarRecord& record);

// Deletes a recording: its sidecar, then the audio file the sidecar names (which may already
// be gone), all under the file-access lock.
void DeleteRecording(const std::string& sidecarPath);

} // namespace orva::engine
