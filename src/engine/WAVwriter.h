#pragma once
#include "config/Config.h"
#include "engine/Sidecar.h"

#include <cstdint>
#include <exception>
#include <string>

namespace orva::engine {

class FinishedFileSink;

// Turns one channel's audio into recording files: PCM WAV with the 44-byte header, named by
// the naming rule, each with its sidecar record. Long recordings are split into files of the
// configured interval, optionally aligned to the clock and optionally overlapping the next
// file by some seconds. A closed file gets its final header and a closed sidecar, and is then
// handed to the compression queue, unless it is a voice-activated recording too short to keep.
//
// Write runs on the capture thread for every block, so it allocates nothing and never waits
// for the user interface; only opening and closing a file allocate. The channel drives the
// writer from one thread at a time (its device's channel-list lock), so it has no lock of
// its own.
class WAVwriter {
public:
    // What the writer needs to know of the channel it records for when it closes a file.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual int RecordMode() const = 0;    // 0 voice activation, 1 manual
        virtual int DetectTime() const = 0;    // seconds of silence that end a voice recording
        virtual int MinimumLength() const = 0; // seconds; 0 keeps every recording
    };

    // owner and onFileDone may be null (then nothing is deleted, and nothing handed on).
    WAVwriter(const Owner* owner, const config::WaveFormatEx& format, FinishedFileSink* onFileDone);
    // Closes and hands on whatever is open; errors become log lines.
    ~WAVwriter();
    WAVwriter(const WAVwriter&) = delete;
    WAVwriter& operator=(const WAVwriter&) = delete;

    // Opens a new recording file and its sidecar (status 1) in folder; does nothing while a
    // file is open. Throws when either cannot be created; the writer then stays idle and
    // leaves nothing behind.
    void Start(const std::string& folder, const std::string& name);

    // Appends one block (splitting first when the interval is over) and returns n, or 0 when
    // no file is open. level is the block's peak. A failed split close is reported and
    // recording goes on; a failed open of the next file is thrown.
    int Write(const void* buffer, int n, int level);

    // Closes the previous file of an overlap, then the current file.
    void Stop();
    // Closes the previous file of an overlap.
    void FinishOverlap();

    // The present moment moved back to the last alignment step of the split interval, the
    // milliseconds kept.
    static double AlignedNow();
    static double AlignedTime(double when, int splitInterval);

    bool Recording() const { return recording_; }
    bool Overlapping() const { return overlapping_; }
    // The current (or last) recording file and its sidecar.
    const std::string& FileName() const { return current_.path; }
    const std::string& SidecarPath() const { return current_.sidecarPath; }
    // The record of the file being written, or the last one read back at a close.
    const SidecarRecord& Record() const { return record_; }
    const config::WaveFormatEx& Format() const { return format_; }

private:
    // One open recording file.
    struct OpenFile {
        int fd = -1;
        std::string path;
        std::string sidecarPath;
        std::uint64_t dataSize = 0; // bytes really on the disk after the header
        int peak = 0;
        bool writeFailed = false;   // the user has been told once for this file
    };

    void split(double now);
    void keepAlignment(double boundary);
    void choosePaths(double now, OpenFile& f) const;
    SidecarRecord newRecord(double now, const std::string& audioPath) const;
    void openAudio(OpenFile& f) const;
    void append(OpenFile& f, const void* buffer, int n);
    void finishAudio(OpenFile& f);
    void closeFile(OpenFile& f, bool applyMinimumLength);
    bool tooShort(const SidecarRecord& r) const;
    void reportCloseError(std::exception_ptr error) const;

    const Owner* owner_;
    config::WaveFormatEx format_;
    FinishedFileSink* onFileDone_;
    SidecarRecord record_;
    OpenFile current_;
    OpenFile previous_;
    std::string name_;
    std::string folder_;
    double startTime_ = 0;
    double splitStart_ = 0;
    double overlapStart_ = 0;
    bool recording_ = false;
    bool overlapping_ = false;
};

} // namespace orva::engine
