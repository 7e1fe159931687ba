#pragma once
#include "config/Config.h"
#include "engine/Sidecar.h"
#include "support/RecordingEventSink.h"
#include "support/TempDir.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <functional>

namespace orva::test {

// A data folder (sidecars), an output folder (recordings) and a base folder (queue files)
// in a fresh temporary folder, installed in the settings; a recording UI bridge catches the
// log lines and message boxes.
class QueueFolders {
public:
    QueueFolders();
    ~QueueFolders();

    TempDir dir;
    RecordingEventSink ui;
    std::string data;   // DataFolder
    std::string output; // where recordings lie
    std::string base;   // BaseFolder, ending in "/"

private:
    std::string savedData_;
};

// What a recording writer leaves behind when it closes a file.
struct RecordingSpec {
    std::string name = "rec-001";
    int rate = 22050;
    int channels = 1;
    double seconds = 1.0;
    int outputKind = 0; // 0 codec WAV, 1 MP3
    config::FormatBlock format = config::DefaultFormat(22050);
    engine::SidecarRecord::Mp3Block mp3{0, 0, 5, 5, 5, false};
    int status = engine::SidecarRecord::kClosed;
    double startTime = 45000.25;
    std::vector<std::int16_t> pcm; // interleaved; a 440 Hz sine when empty
    long long headerDataSize = -1; // what the header promises; -1: the real size
};

struct Recording {
    std::string audio;   // the PCM WAV file
    std::string sidecar; // its record in the data folder
};

// Writes the PCM WAV (canonical 44-byte header) and its sidecar.
Recording MakeRecording(const QueueFolders& folders, const RecordingSpec& spec);

engine::SidecarRecord::Mp3Block Mp3Cbr(int bitrateIndex = 5);
engine::SidecarRecord::Mp3Block Mp3Vbr(int quality = 5);
engine::SidecarRecord::Mp3Block Mp3Abr(int averageIndex = 6);

bool FileExists(const std::string& path);

// The duration ffprobe reports for a file; -1 when it cannot read it.
double ProbedSeconds(const std::string& path);

// Collects the queue's result lines (OnMessage) from whichever thread delivers them.
class QueueResults {
public:
    void operator()(const std::string& message, const std::string& sidecarPath);
    // Waits until n results have arrived; false if they do not come within a generous
    // safety limit (a hung queue must fail the test, not hang it).
    bool WaitFor(std::size_t n);
    std::vector<std::pair<std::string, std::string>> All() const;
    std::vector<std::string> Messages() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, std::string>> results_;
};

// Runs body in a child process, as a separate run of the program would; returns the signal
// that ended it, or 0 when it exited.
int InChild(const std::function<void()>& body);

} // namespace orva::test
