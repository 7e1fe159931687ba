/*
 * Builds the fixtures the queue tests share: a temporary data, output and base folder, with the
 * shared file-access mutex pointed at the data folder for the fixture's lifetime; 16-bit PCM WAV
 * recordings, each with a sidecar record in that data folder; preset MP3 blocks; a thread-safe
 * collector for queue results; and a helper that runs code in a forked child. A test makes a
 * QueueFolders first, because MakeRecording writes into its output and data folders.
 */
#include "QueueTestKit.h"

#include "AudioFileTools.h"
#include "engine/WavHeader.h"
#include "engine/FileAccessMutex.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace orva::test {

// The folder the mutex held before is read here, before the body runs, so the destructor can put
// it back.
QueueFolders::QueueFolders()
    : data(dir.file("data"))
    , output(dir.file("rec"))
    , base(dir.file("base") + "/")
    , savedData_(orva::engine::FileAccessMutex::Shared().Folder())
{
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(output);
    std::filesystem::create_directories(base);
    // The folder is swapped only after the directories exist, so anything that uses it from now on
    // finds it in place.
    orva::engine::FileAccessMutex::Shared().SetFolder(data);
}

QueueFolders::~QueueFolders()
{
    // Restores the previous folder so that tests run later in the same process do not keep using
    // this fixture's temporary folder.
    orva::engine::FileAccessMutex::Shared().SetFolder(savedData_);
}

Recording MakeRecording(const QueueFolders& folders, const RecordingSpec& spec)
{
    Recording r;
    r.audio = folders.output + "/" + spec.name + ".wav";
    r.sidecar = engine::SidecarPathFor(r.audio, folders.data);
    std::vector<std::int16_t> pcm = spec.pcm;
    if (pcm.empty())
        pcm = Sine(spec.rate, spec.channels, int(spec.rate * spec.seconds));
    config::WaveFormatEx f;
    f.channels = std::uint16_t(spec.channels);
    f.samplesPerSec = std::uint32_t(spec.rate);
    // Two bytes per 16-bit sample in each channel; for mono at 22050 Hz this gives blockAlign 2
    // and avgBytesPerSec 44100.
    f.blockAlign = std::uint16_t(2 * spec.channels);
    f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
    const std::uint64_t bytes = pcm.size() * 2;
    // A negative headerDataSize writes the true byte count; any other value lets the header claim
    // a size that differs from the bytes written after it.
    const auto header =
        engine::WavHeader::Build(f, spec.headerDataSize < 0 ? bytes : std::uint64_t(spec.headerDataSize));
    std::ofstream out(r.audio, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(bytes));
    out.close();

    engine::SidecarRecord record;
    record.startTime = spec.startTime;
    // Times are in days, so the length in seconds is divided by 86400: one second adds about
    // 0.0000116. A sidecar still in kRecording status ends where it starts.
    record.endTime =
        spec.status == engine::SidecarRecord::kRecording ? spec.startTime : spec.startTime + spec.seconds / 86400.0;
    record.peakLevel = 16000;
    record.status = spec.status;
    record.outputKind = spec.outputKind;
    record.channelName = "Desk";
    record.audioPath = r.audio;
    record.sampleRate = spec.rate;
    record.format = spec.format;
    record.mp3 = spec.mp3;
    engine::CreateSidecar(r.sidecar, record);
    return r;
}

engine::SidecarRecord::Mp3Block Mp3Cbr(int bitrateIndex)
{
    // The block is filled by position: its first field is 0 here, 1 in Mp3Vbr and 2 in Mp3Abr, and
    // the one index is used for both the third and fourth fields.
    return {0, 0, bitrateIndex, bitrateIndex, 5, true};
}
// Bitrate lists run from the highest rate down: index 0 is the maximum, 12 a low minimum.
engine::SidecarRecord::Mp3Block Mp3Vbr(int quality)
{
    return {1, 0, 12, 5, quality, false};
}
engine::SidecarRecord::Mp3Block Mp3Abr(int averageIndex)
{
    return {2, 0, 12, averageIndex, 5, false};
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

double ProbedSeconds(const std::string& path)
{
    const auto values = Probe(path);
    const auto it = values.find("duration");
    // A missing key, an empty value and "N/A" all give -1.
    if (it == values.end() || it->second.empty() || it->second == "N/A")
        return -1;
    return std::stod(it->second);
}

void QueueResults::operator()(const std::string& message, const std::string& sidecarPath)
{
    {
        // The lock is held only inside this inner scope, so the notification below goes out after
        // the mutex is released.
        std::lock_guard lock(mutex_);
        results_.emplace_back(message, sidecarPath);
    }
    cv_.notify_all();
}

bool QueueResults::WaitFor(std::size_t n)
{
    std::unique_lock lock(mutex_);
    // The predicate copes with spurious wakeups. After 60 seconds with fewer than n results it
    // returns false.
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return results_.size() >= n; });
}

std::vector<std::pair<std::string, std::string>> QueueResults::All() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so callers can read it while more results arrive.
    return results_;
}

std::vector<std::string> QueueResults::Messages() const
{
    std::vector<std::string> out;
    // Works on the snapshot from All, so the mutex is not held while the strings are copied.
    for (const auto& r : All())
        out.push_back(r.first);
    return out;
}

int InChild(const std::function<void()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child uses _exit, so it skips static destructors and exit handlers, and the test
        // framework inside it does not run its own teardown.
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only death by a signal is reported. A child that exits with a nonzero code still gives 0.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

} // namespace orva::test
