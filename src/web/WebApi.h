#pragma once
#include "browser/RecordingCatalogue.h"
#include "web/ArchiveRecordings.h"
#include "engine/MeterWatchers.h"
#include "web/EventFeed.h"
#include "web/OwnerCalls.h"
#include "web/RecordingAudio.h"
#include "web/RecordingIndex.h"
#include "web/Refusal.h"
#include "web/WebAccess.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace orva::system {
class RecordingSystem;
}

namespace orva::web {

// The JSON calls of the console (help/api.html). Whatever touches the recorder runs on its
// owner thread through OwnerCalls; the recordings come from the catalogue of the data folder,
// which this keeps up to date on its own request threads.
class WebApi {
public:
    // Each page listening to /api/events holds a request thread while it listens.
    static constexpr int kMaxEventPages = 10;
    struct Folders {
        std::string data; // the catalogue's folder
        std::string logs;
    };
    WebApi(system::RecordingSystem& recorder, OwnerCalls& owner, WebAccess& access, EventFeed& feed, Folders folders);

    void Register(httplib::Server& server);

private:
    void channels(const httplib::Request& req, httplib::Response& res);
    void switchChannel(const httplib::Request& req, httplib::Response& res);
    void recordings(const httplib::Request& req, httplib::Response& res);
    void audio(const httplib::Request& req, httplib::Response& res);
    void remove(const httplib::Request& req, httplib::Response& res);
    void log(const httplib::Request& req, httplib::Response& res);
    void schedule(const httplib::Request& req, httplib::Response& res);
    void putSchedule(const httplib::Request& req, httplib::Response& res);
    void events(const httplib::Request& req, httplib::Response& res);
    void live(const httplib::Request& req, httplib::Response& res);

    // One listener of /api/events: where it is in the feed, and what it was last told.
    struct Listener {
        std::uint64_t after = 0;
        std::string statuses;
        std::chrono::steady_clock::time_point lastPeaks{};
        engine::MeterWatchers::Watch watch; // its page shows the levels
    };
    // One round of a listener's stream: the feed's news, and ten times a second the levels
    // (the statuses too when they changed). False ends the stream.
    bool eventRound(Listener& listener, httplib::DataSink& sink);
    std::optional<std::string> channelSnapshot();

    // Runs on the owner thread, or answers 503 when it does not.
    bool ownerAnswer(httplib::Response& res, std::function<std::string()> work);
    // The recorder's recordings folders; nothing when the owner did not answer.
    std::optional<std::vector<std::string>> recordingFolders();

    system::RecordingSystem* recorder_;
    OwnerCalls& owner_;
    WebAccess& access_;
    EventFeed& feed_;
    std::atomic<int> listeners_{0};
    std::mutex snapshotMutex_;
    std::optional<std::string> snapshot_;
    std::chrono::steady_clock::time_point snapshotAt_{};
    const Folders folders_;
    std::mutex catalogueMutex_;
    browser::RecordingCatalogue catalogue_;
    RecordingIndex index_; // kept with the catalogue, under its mutex
    ArchiveRecordings archive_;
};

// The most rows one page of a recordings list holds, whatever the request asks.
constexpr std::size_t kMaxPage = 1000;

// A whole number of the request's query: `fallback` when it has none, nothing when it is not a
// plain number of at most nine digits.
std::optional<std::size_t> NumberParam(const httplib::Request& req, const char* name, std::size_t fallback);

// The page a recordings list asks for (offset, and limit up to kMaxPage); false after a
// 400 that says what is wrong.
bool ReadPage(const httplib::Request& req, httplib::Response& res, std::size_t& offset, std::size_t& limit);

// Sends a recording's audio file with Range support; a codec WAV a browser cannot play goes out
// decoded to PCM WAV.
void SendAudio(const httplib::Request& req, httplib::Response& res, const RecordingAudio& audio);

} // namespace orva::web
