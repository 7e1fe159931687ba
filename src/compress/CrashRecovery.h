#pragma once
#include <string>

namespace orva::config {
struct SettingsRecord;
}

namespace orva::compress {

class CompressionQueue;

// Brings back the recordings that a crash or a power cut interrupted, so that a recorder
// left running for weeks loses nothing but the last unwritten seconds:
// - a sidecar still at status 1 belongs to a file that was being written when the program
//   died. Its WAV header still promises the size it had when the file was opened; it is set
//   from the file's real length, the end time from the file's last change, the status to 2,
//   and the file is queued for compression;
// - a sidecar at status 2 that neither queue file lists was waiting in a queue that was
//   never saved; it is queued.
// - a sidecar cut short or with a status that means nothing is rebuilt from its recording
//   (SidecarRebuild.h), then treated as above;
// - a recording that holds no audio (cut before its first block) is deleted with its sidecar;
// - a conversion the crash interrupted (the queue's in-work marker names it) is completed
//   when its sidecar already said so, and otherwise its unfinished output is removed.
// Queued files go in the order they were recorded. One log line per file.
//
// Call it once at startup, after the queue exists and before any channel can start
// recording: a status-1 sidecar is taken for a crashed one only because no other copy of
// the program, and no channel of this one, can be writing at that moment.
// settings: where recordings are written and how a rebuilt record is filled in.
// Returns the number of files queued.
int RecoverCrashedRecordings(const std::string& dataFolder, CompressionQueue& queue,
                             const config::SettingsRecord& settings);

} // namespace orva::compress
