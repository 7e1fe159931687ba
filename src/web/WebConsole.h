#pragma once
#include "config/Config.h"
#include "web/OwnerCalls.h"

#include <memory>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib
namespace orva::system {
class RecordingSystem;
}

namespace orva::web {

class ClientConnection;
class ConnectionGate;
class ConsoleServer;
class EventFeed;
class TlsContext;
class WebAccess;
class WebApi;
class WebTaskQueue;

// The web console of a running recorder: the page and its JSON calls, over HTTP or, with a
// certificate and key, HTTPS. Made, started, told of new settings and stopped on the
// recorder's owner thread; its connections wait on "orva-web" (ConnectionGate) and are answered
// on its request threads, none of which ever waits for the capture or the writer. Whatever goes wrong (address refused,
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
    void route();
    // On a request thread: answers what arrived on the connection, then gives it back.
    void serve(const std::shared_ptr<ClientConnection>& connection);
    // What every request passes before it is routed: its Host, and for a call that needs a
    // login, the login (so no body of a stranger's request is ever read).
    bool admitted(const httplib::Request& req, httplib::Response& res);

    system::RecordingSystem& recorder_;
    OwnerCalls::Post post_;
    config::WebSettings running_{};
    std::unique_ptr<OwnerCalls> owner_;
    std::unique_ptr<EventFeed> feed_;
    std::unique_ptr<WebAccess> access_;
    std::unique_ptr<WebApi> api_;
    std::unique_ptr<TlsContext> tls_;
    std::unique_ptr<ConsoleServer> server_;
    std::unique_ptr<WebTaskQueue> requests_;
    std::unique_ptr<ConnectionGate> gate_;
    std::string url_;
};

} // namespace orva::web
