#include "web/WebConsole.h"

#include "common/EventLog.h"
#include "config/WebSettingsCheck.h"
#include "platform/Json.h"
#include "system/RecordingSystem.h"
#include "system/PasswordCheck.h"
#include "web/AccessToken.h"
#include "web/ConnectionGate.h"
#include "web/ConsoleServer.h"
#include "web/EventFeed.h"
#include "web/WebAccess.h"
#include "web/WebApi.h"
#include "web/Refusal.h"
#include "web/TlsContext.h"
#include "web/WebPage.h"
#include "web/WebTaskQueue.h"
#include "web/WebUrl.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace orva::web {

namespace {

// Besides the calls and the event streams, each live listener holds a thread while it listens.
constexpr int kRequestThreads = 8 + system::LiveListeners::kMax + WebApi::kMaxEventPages;

// What the console does itself rather than leave to the library: byte ranges, checked against
// the file's size by the call that sends it, and the body's type: every call reads JSON, and
// `curl -d` names a form, which the library would otherwise cap at 8 KiB.
void PrepareRequest(httplib::Request& req)
{
    req.ranges.clear();
    if (req.path.rfind("/api/", 0) == 0 &&
        req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        req.headers.erase("Content-Type");
}

// What a page of another site could start by naming it in an element: audio, a live stream,
// the events. The browser says where the request comes from.
bool StreamsToThePage(const httplib::Request& req)
{
    const auto endsWith = [&](std::string_view tail) {
        return req.path.size() >= tail.size() &&
               req.path.compare(req.path.size() - tail.size(), tail.size(), tail) == 0;
    };
    return req.path.rfind("/api/", 0) == 0 && (endsWith("/live") || endsWith("/audio") || req.path == "/api/events");
}

const char* ErrorText(int status)
{
    switch (status) {
    case 400: return "The request cannot be read.";
    case 404: return "There is no such call or page.";
    case 405: return "The call does not take this method.";
    case 413: return "The request is too large.";
    case 414: return "The address is too long.";
    case 416: return "The range cannot be served.";
    default: return "The request failed.";
    }
}

} // namespace

WebConsole::WebConsole(system::RecordingSystem& recorder, OwnerCalls::Post post)
    : recorder_(recorder)
    , post_(std::move(post))
{
}

WebConsole::~WebConsole()
{
    Stop();
}

void WebConsole::Start()
{
    const config::WebSettings web = recorder_.Settings().Web;
    running_ = web;
    if (web.Port == 0)
        return;
    const std::string problem = config::WebSettingsProblem(web);
    if (!problem.empty()) {
        common::WriteLog("Web console off: " + problem);
        return;
    }
    try {
        if (!listen(web))
            Stop();
    } catch (const std::exception& e) {
        common::WriteLog(std::string("Web console off: ") + e.what());
        Stop();
    }
}

bool WebConsole::listen(const config::WebSettings& web)
{
    const config::SettingsRecord& settings = recorder_.Settings();
    owner_ = std::make_unique<OwnerCalls>(post_);
    feed_ = std::make_unique<EventFeed>();
    access_ = std::make_unique<WebAccess>(LoadOrCreateToken(settings.BaseFolder), web);
    access_->SetPassword(settings.PasswordKey, system::GuardRequired(settings, system::Guard::Exit));
    api_ = std::make_unique<WebApi>(recorder_, *owner_, *access_, *feed_,
                                    WebApi::Folders{settings.DataFolder, settings.LogsFolder});
    if (!web.Certificate.empty())
        tls_ = std::make_unique<TlsContext>(web.Certificate, web.Key);
    server_ = std::make_unique<ConsoleServer>();
    route();
    requests_ = std::make_unique<WebTaskQueue>(kRequestThreads);
    gate_ = std::make_unique<ConnectionGate>(tls_ ? tls_->Get() : nullptr,
                                             [this](std::shared_ptr<ClientConnection> connection) {
                                                 requests_->enqueue([this, connection] { serve(connection); });
                                             });
    if (!gate_->Bind(web.Address, web.Port)) {
        common::WriteLog("Web console off: cannot listen on " + web.Address + " port " + std::to_string(web.Port) +
                         " (in use, or the address is not this machine's)");
        return false;
    }
    server_->Open(gate_->ListeningSocket());
    gate_->Start();
    url_ = ConsoleUrl(web);
    common::WriteLog("Web console: " + url_);
    return true;
}

void WebConsole::serve(const std::shared_ptr<ClientConnection>& connection)
{
    bool keep = false;
    try {
        keep = server_->Serve(*connection, PrepareRequest);
    } catch (const std::exception& e) {
        common::WriteLogQuietly(std::string("Web console: a request failed: ") + e.what());
    } catch (...) {
        common::WriteLogQuietly("Web console: a request failed");
    }
    gate_->Return(connection, keep);
}

void WebConsole::route()
{
    server_->set_payload_max_length(1 << 20);
    // What the answers tell clients of keeping a connection; the gate holds to the same.
    server_->set_keep_alive_timeout(std::chrono::seconds(ConnectionGate::kKeepAliveTime).count());
    server_->set_keep_alive_max_count(ConsoleServer::kRequestsPerConnection);
    // Nothing a handler throws reaches the request threads as anything but a 500.
    server_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Refuse(res, 500, "The request failed.");
    });
    // Every refusal says why in JSON, also those the library makes itself.
    server_->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            Refuse(res, res.status, ErrorText(res.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return admitted(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                  : httplib::Server::HandlerResponse::Handled;
    });
    WebAccess& access = *access_;
    server_->Post("/api/login",
                  [&access](const httplib::Request& req, httplib::Response& res) { access.Login(req, res); });
    api_->Register(*server_);
    ServePage(*server_, access);
}

bool WebConsole::admitted(const httplib::Request& req, httplib::Response& res)
{
    // Before anything else: a page of another site that reached this port through a name it
    // rebound to this machine names that name here.
    if (!access_->HostAllowed(req)) {
        Refuse(res, 421, "This console does not answer to that host name.");
        res.set_header("Connection", "close");
        return false;
    }
    if (req.path.rfind("/api/", 0) == 0 && req.path != "/api/login" && !access_->Allowed(req)) {
        Refuse(res, 401, "Log in first.");
        res.set_header("Connection", "close");
        return false;
    }
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    if (StreamsToThePage(req) && (site == "cross-site" || site == "same-site")) {
        Refuse(res, 403, "The request comes from another site.");
        return false;
    }
    return true;
}

void WebConsole::Stop()
{
    // The event streams end first: each holds a request thread. Then whatever is being sent
    // stops, every connection is shut (no request thread waits on a client any more), and the
    // request threads are joined before the gate they give connections back to goes.
    if (feed_)
        feed_->Close();
    if (owner_)
        owner_->Close();
    if (server_)
        server_->Close();
    if (gate_)
        gate_->Stop();
    if (requests_)
        requests_->shutdown();
    requests_.reset();
    gate_.reset();
    server_.reset();
    tls_.reset();
    api_.reset();
    access_.reset();
    owner_.reset();
    feed_.reset();
    url_.clear();
}

void WebConsole::LogLine(const std::string& text)
{
    if (feed_)
        feed_->Publish("log", platform::JsonText(text));
}

void WebConsole::RecordingFinished(int channel, const std::string& sidecarPath)
{
    if (!feed_)
        return;
    const std::size_t slash = sidecarPath.find_last_of('/');
    const std::string id = slash == std::string::npos ? sidecarPath : sidecarPath.substr(slash + 1);
    feed_->Publish("recording", platform::JsonText({{"channel", channel}, {"id", id}}));
}

void WebConsole::SettingsChanged()
{
    const config::SettingsRecord& settings = recorder_.Settings();
    if (access_) {
        access_->SetPassword(settings.PasswordKey, system::GuardRequired(settings, system::Guard::Exit));
        access_->SetToken(LoadOrCreateToken(settings.BaseFolder));
    }
    if (settings.Web == running_)
        return;
    Stop();
    Start();
}

} // namespace orva::web
