#pragma once
#include "common/ChannelTypes.h"
#include "config/Config.h"
#include "engine/CaptureTime.h"
#include "engine/RecordingSettingsSource.h"
#include "platform/FileDescriptor.h"
#include "engine/Sidecar.h"
#include "engine/WriteBatch.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <sys/uio.h>
#include <vector>

namespace orva::engine {

class FinishedFileSink;

// True for the failures of a full disk (or of a used-up quota): what passes once there is
// space again, unlike a folder that is gone or forbidden.
bool IsDiskFull(const std::exception& e);

// The log line for audio that never reached a file: "Gap of 2.500 s in the recording of Desk,
// filled with silence".
std::string GapText(const std::string& channel, double seconds);

// Turns one channel's audio into recording files: PCM WAV with the 44-byte header, named by
// the naming rule, each with its sidecar record. Long recordings are split into files of the
// configured interval, optionally aligned to the clock and optionally overlapping the next
// file by some seconds. A closed file gets its final header and a closed sidecar, and is then
// handed to the compression queue, unless it belongs to a voice-activated utterance too short
// to keep.
//
// Every time a file records comes from the capture time of its audio, never from the moment
// the writer happens to run: a file starts at the capture time of its first block and ends at
// the capture time of the end of its last one, so a writer that runs late (a slow disk) still
// writes true times. Each file takes the recording settings current when it opens (naming
// rule, split interval, overlap, alignment, output format) and keeps them to its close. Durations (split interval, overlap) follow the monotonic tick; the wall
// clock is only used for names, alignment and the sidecar's times.
//
// The audio of an open file goes to the disk in batches (WriteBatch); whatever a batch holds is
// written before its file closes. A batch is a list of the memory its audio is in: blocks the
// caller keeps unchanged until they are written (WriteHeld: the channel's ring), silence, and
// copies, in a buffer reserved when the file opens, of blocks the caller does not keep.
//
// It runs on the writer thread (or on the thread that switches its channel off, under the
// channel's drain lock), one caller at a time, so it has no lock of its own.
class PcmRecordingWriter {
public:
    // What the writer needs to know of the channel it records for when it closes a file.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual common::RecordMode RecordMode() const = 0;
        virtual int DetectTime() const = 0;             // seconds of silence that end a voice recording
        virtual int MinimumLength() const = 0;          // seconds; 0 keeps every recording
        virtual int ChannelIndex() const { return -1; } // for the "file finished" notice
    };

    // owner and onFileDone may be null (then nothing is deleted, and nothing handed on).
    // settings and clock (for the calls that take the present moment) outlive the writer.
    PcmRecordingWriter(const Owner* owner, const config::WaveFormatEx& format, FinishedFileSink* onFileDone,
                       const RecordingSettingsSource& settings, const platform::Clock& clock,
                       WriteBatch batch = WriteBatch{});
    // Closes and hands on whatever is open; errors become log lines.
    ~PcmRecordingWriter();
    PcmRecordingWriter(const PcmRecordingWriter&) = delete;
    PcmRecordingWriter& operator=(const PcmRecordingWriter&) = delete;

    // Opens a new recording file and its sidecar (status 1) in folder, starting at time; does
    // nothing while a file is open. With timeFromFirstBlock the start time (and the split
    // reference) is taken again from the capture time of the first block written, for a file
    // opened before any audio arrived. Throws when either cannot be created; the writer then
    // stays idle and leaves nothing behind.
    void Start(const std::string& folder, const std::string& name, const CaptureTime& time,
               bool timeFromFirstBlock = false);
    // The same at the present moment.
    void Start(const std::string& folder, const std::string& name);
    // Opens the file of a voice-activated recording whose first loud block was captured at
    // loud, beginning preRollFrames earlier with the sound kept from before it (which the
    // caller writes next). The minimum length is still measured from the loud block: the
    // pre-roll lies below the detect level and does not make an utterance longer.
    void StartVoice(const std::string& folder, const std::string& name, const CaptureTime& loud,
                    std::int64_t preRollFrames);

    // Appends one block of n bytes captured from time on (splitting first when the interval
    // is over) and returns n, or 0 when no file is open. level is the block's peak. A failed
    // split close is reported and recording goes on; a failed open of the next file is thrown.
    // A full disk (IsDiskFull) is thrown as well, the file keeping the whole frames it took:
    // the caller closes it and waits for space.
    int Write(const void* buffer, int n, int level, const CaptureTime& time);
    // The same for a block captured just now.
    int Write(const void* buffer, int n, int level);
    // The same for a block the caller keeps unchanged, without a copy, until HeldFrom() is
    // past position (where the block begins, in samples of the caller's stream; blocks come in
    // the stream's order).
    int WriteHeld(const void* buffer, int n, int level, const CaptureTime& time, std::uint64_t position);
    // The stream position of the oldest held block not yet on the disk, or kNothingHeld.
    std::uint64_t HeldFrom() const;
    static constexpr std::uint64_t kNothingHeld = UINT64_MAX;
    // The most samples of the stream, from the oldest held block on, that the writer holds.
    std::size_t HoldSamples() const { return batch_.fromRing ? batch_.bytes / 2 : 0; }
    // Writes the batches of the open files now.
    void WriteBatches();

    // Writes silence in place of samples that never reached the writer, so that everything
    // after it keeps its true time in the file.
    void WriteSilence(std::int64_t samples, const CaptureTime& time);

    // Closes the previous file of an overlap, then the current file, both ending after the
    // last block they received.
    void Stop();
    // Closes the previous file of an overlap.
    void FinishOverlap();

    // A moment moved back to the last alignment step of the split interval, the milliseconds
    // kept.
    static double AlignedTime(double when, int splitInterval);

    bool Recording() const { return recording_; }
    bool Overlapping() const { return overlapping_; }
    // How many files were opened so far: a change across Write means a split began a new one.
    std::uint64_t FilesOpened() const { return filesOpened_; }
    // The current (or last) recording file and its sidecar.
    const std::string& FileName() const { return current_.path; }
    const std::string& SidecarPath() const { return current_.sidecarPath; }
    // The record of the file being written, or the last one read back at a close.
    const SidecarRecord& Record() const { return record_; }
    const config::WaveFormatEx& Format() const { return format_; }

private:
    // One open recording file.
    struct OpenFile {
        platform::FileDescriptor fd;
        std::string path;
        std::string sidecarPath;
        std::uint64_t dataSize = 0;            // bytes really on the disk after the header
        std::vector<iovec> pieces;             // the batch: audio not yet written, in order
        std::size_t batchBytes = 0;            // what the pieces hold
        std::vector<std::uint8_t> copies;      // the pieces' copied blocks, reserved at the open
        std::uint64_t heldFrom = kNothingHeld; // the first held piece's stream position
        CaptureTime batchStart;                // capture time of the batch's first byte
        CaptureTime written;                   // capture time just after the last byte on the disk
        std::uint64_t lostBytes = 0;           // refused by the disk, to be filled with silence
        int peak = 0;
        bool writeFailed = false; // the user has been told once for this file
        bool timeFromFirstBlock = false;
        bool diskFull = false;                             // a write found the disk full
        bool restoreFailed = false;                        // its removed folder could not be made again; told once
        std::int64_t checkedTick = 0;                      // when it was last checked for a removed folder
        SidecarRecord record;                              // as created, to write again if the data folder goes
        platform::FileDescriptor dataFolder;               // the folder its sidecar was created in
        std::shared_ptr<const RecordingSettings> settings; // taken when it opened
        CaptureTime start;
        CaptureTime end; // after the last block written
    };
    // Why a file closes: the end of a recording, or a split cutting a longer one.
    enum class CloseKind { EndOfRecording, SplitEnd };

    void open(const CaptureTime& time, bool timeFromFirstBlock, bool continuesUtterance);
    void restamp(const CaptureTime& time);
    std::int64_t splitReferenceTick(const CaptureTime& time) const;
    static std::int64_t intervalMs(const OpenFile& f);
    void split(const CaptureTime& time);
    void choosePaths(double now, OpenFile& f) const;
    SidecarRecord newRecord(double now, const OpenFile& f) const;
    void openAudio(OpenFile& f) const;
    // A block and how long its memory lasts.
    struct Block {
        enum class Kind { Copy, Held, Lasting };
        const void* buffer;
        int n;
        Kind kind;
        std::uint64_t position; // Held: its stream position
    };
    int write(const Block& b, int level, const CaptureTime& time);
    void append(OpenFile& f, const Block& b, const CaptureTime& time);
    bool batchFull(const OpenFile& f, const Block& b) const;
    void flush(OpenFile& f, bool closing);
    void writeOut(OpenFile& f, iovec* pieces, std::size_t count, std::size_t n, bool closing);
    bool fillLostBytes(OpenFile& f);
    void finishAudio(OpenFile& f);
    void restoreIfRemoved(OpenFile& f);
    void closeFile(OpenFile& f, CloseKind kind);
    bool ruleApplies() const;
    bool utteranceLongEnough(double end) const;
    void handOn(const std::string& sidecarPath);
    void settleUtterance(bool keep);
    void reportCloseError(std::exception_ptr error) const;

    const Owner* owner_;
    const platform::Clock& clock_;
    config::WaveFormatEx format_;
    FinishedFileSink* onFileDone_;
    const RecordingSettingsSource& settingsSource_;
    const WriteBatch batch_;
    SidecarRecord record_;
    OpenFile current_;
    OpenFile previous_;
    std::string name_;
    std::string folder_;
    std::int64_t splitStartTick_ = 0;
    std::int64_t overlapStartTick_ = 0;
    bool recording_ = false;
    bool overlapping_ = false;
    std::uint64_t filesOpened_ = 0;
    // The voice-activated utterance the current file belongs to: the minimum length is
    // measured over all its pieces, so pieces a split ended wait here while the utterance is
    // still shorter than the minimum.
    double utteranceStart_ = 0;
    bool utteranceKept_ = false;
    std::vector<std::string> heldPieces_;
};

} // namespace orva::engine
