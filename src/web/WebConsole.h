#pragma once
#include "config/Config.h"
#include "platform/WorkerThread.h"
#include "web/OwnerCalls.h"

#include <memory>
#include <string>

namespace httplib {
class Server;
}
namespace orva::system {
class RecordingSystem;
}

namespace orva::web {

class EventFeed;
class WebAccess;
class WebApi;

// The web console of a running recorder: the page and its JSON calls, over HTTP or, with a
// certificate and key, HTTPS. Made, started, told of new settings and stopped on the
// recorder's owner thread; it listens on "orva-web" and answers on its request threads, none
// of which ever waits for the capture or the writer. Whatever goes wrong (address refused,
// port taken, a certificate that cannot be read) is a log line, and the recorder runs on
// without it.
class WebConsole {
public:
    WebConsole(system::RecordingSystem& recorder, OwnerCalls::Post post);
    ~WebConsole();
    WebConsole(const WebConsole&) = delete;
    WebConsole& operator=(const WebConsole&) = delete;

    // Listens as the recorder's settings say; logs "Web console: <url>" or why not.
    void Start();
    // Answers what still waits, closes every connection and joins its threads.
    void Stop();
    // The settings changed: a new address, port or certificate restarts the console.
    void SettingsChanged();

    // What the pages listening to the events hear of: a log line, a recording finished.
    void LogLine(const std::string& text);
    void RecordingFinished(int channel, const std::string& sidecarPath);

    // Where it listens ("http://127.0.0.1:8347/"); empty while it does not.
    const std::string& Url() const { return url_; }

private:
    bool listen(const config::WebSettings& web);

    system::RecordingSystem& recorder_;
    OwnerCalls::Post post_;
    config::WebSettings running_{};
    std::unique_ptr<OwnerCalls> owner_;
    std::unique_ptr<EventFeed> feed_;
    std::unique_ptr<WebAccess> access_;
    std::unique_ptr<WebApi> api_;
    std::unique_ptr<httplib::Server> server_;
    platform::WorkerThread listener_;
    std::string url_;
};

} // namespace orva::web
