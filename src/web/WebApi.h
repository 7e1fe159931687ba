#pragma once
#include "browser/RecordingCatalogue.h"
#include "web/OwnerCalls.h"
#include "web/WebAccess.h"

#include <httplib.h>

#include <mutex>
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
    struct Folders {
        std::string data; // the catalogue's folder
        std::string logs;
    };
    WebApi(system::RecordingSystem& recorder, OwnerCalls& owner, WebAccess& access, Folders folders);

    void Register(httplib::Server& server);

private:
    void channels(const httplib::Request& req, httplib::Response& res);
    void switchChannel(const httplib::Request& req, httplib::Response& res);
    void recordings(const httplib::Request& req, httplib::Response& res);
    void audio(const httplib::Request& req, httplib::Response& res);
    void remove(const httplib::Request& req, httplib::Response& res);
    void log(const httplib::Request& req, httplib::Response& res);
    void schedule(const httplib::Request& req, httplib::Response& res);

    // Runs on the owner thread, or answers 503 when it does not.
    bool ownerAnswer(httplib::Response& res, std::function<std::string()> work);
    std::vector<std::string> recordingFolders();

    system::RecordingSystem* recorder_;
    OwnerCalls& owner_;
    WebAccess& access_;
    const Folders folders_;
    std::mutex catalogueMutex_;
    browser::RecordingCatalogue catalogue_;
};

// Writes {"error": text} with the status.
void Refuse(httplib::Response& res, int status, const std::string& text);

} // namespace orva::web
