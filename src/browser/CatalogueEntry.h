#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace orva::browser {

// What the catalogue keeps of one recording: the sidecar's file name (the folder is the
// catalogue's), the fields the list shows and the file's size and change time, which tell a
// later refresh whether the sidecar must be read again. The three texts share one allocation,
// because a logger folder can hold millions of these.
class CatalogueEntry {
public:
    CatalogueEntry() = default;
    CatalogueEntry(std::string_view name, std::string_view channel, std::string_view audioPath);

    std::string_view Name() const { return std::string_view(text_).substr(0, channelAt_ - 1); }
    std::string_view Channel() const { return std::string_view(text_).substr(channelAt_, pathAt_ - channelAt_ - 1); }
    std::string_view AudioPath() const { return std::string_view(text_).substr(pathAt_); }

    double start = 0; // day counts, local time
    double end = 0;
    std::int64_t changedNs = 0; // the sidecar's modification time
    std::uint32_t size = 0;     // the sidecar's size
    std::int32_t status = 0;
    std::int8_t outputKind = 0; // the sidecar's: 0 codec WAV, 1 MP3, 2 Opus, 3 FLAC

private:
    std::string text_; // name \0 channel \0 audio path
    std::uint16_t channelAt_ = 1;
    std::uint16_t pathAt_ = 2;
};

// The texts of the list's cells.
std::string DateText(double dateTime);              // the log's short date (common::ShortDateText)
std::string TimeText(double dateTime);              // hh:nn:ss
std::string DurationText(double start, double end); // hh:nn:ss, whole days dropped
const char* FormatText(int outputKind);             // "WAV", "MP3", "Opus" or "FLAC"
// The extension of the recording's audio file once it is compressed, without the dot.
const char* FormatExtension(int outputKind); // "wav", "mp3", "opus" or "flac"
const char* StatusText(std::int32_t status); // "" for a status outside the table
// "Desk 07.03.2024 14:03:10" (the date as DateText writes it): how messages and log lines name a recording.
std::string EntryLabel(const CatalogueEntry& e);
// ISO 8601 local time without zone: 2008-03-05T14:03:10.
std::string IsoText(double dateTime);

// Calendar day number and second of the day of a day count, rounded to the millisecond the
// way the texts are.
std::int64_t DayOf(double dateTime);
std::int64_t SecondOfDay(double dateTime);

} // namespace orva::browser
