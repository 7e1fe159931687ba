#include "web/WebConsole.h"

#include "common/EventLog.h"
#include "config/WebSettingsCheck.h"
#include "system/RecordingSystem.h"
#include "web/AccessToken.h"
#include "web/EventFeed.h"
#include "web/JsonText.h"
#include "web/WebAccess.h"
#include "web/WebApi.h"
#include "web/WebPage.h"
#include "web/WebTaskQueue.h"
#include "web/WebUrl.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace orva::web {

namespace {

// Besides the calls and the event streams, each live listener holds a thread while it listens.
constexpr int kRequestThreads = 8 + system::LiveListeners::kMax + WebApi::kMaxEventPages;

std::unique_ptr<httplib::Server> MakeServer(const config::WebSettings& web)
{
    if (web.Certificate.empty())
        return std::make_unique<httplib::Server>();
    auto server = std::make_unique<httplib::SSLServer>(web.Certificate.c_str(), web.Key.c_str());
    if (!server->is_valid())
        throw std::runtime_error("the certificate " + web.Certificate + " or its key " + web.Key + " cannot be used");
    return server;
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
    const config::TConfig& settings = recorder_.Settings();
    const std::string token = LoadOrCreateToken(settings.BaseFolder);
    owner_ = std::make_unique<OwnerCalls>(post_);
    feed_ = std::make_unique<EventFeed>();
    access_ = std::make_unique<WebAccess>(token, !web.Certificate.empty());
    access_->SetPassword(settings.PasswordKey);
    api_ = std::make_unique<WebApi>(recorder_, *owner_, *access_, *feed_,
                                    WebApi::Folders{settings.DataFolder, settings.LogsFolder});
    server_ = MakeServer(web);
    server_->new_task_queue = [] { return new WebTaskQueue(kRequestThreads); };
    server_->set_keep_alive_timeout(30);
    server_->set_payload_max_length(1 << 20);
    // Nothing a handler throws reaches the library's threads as anything but a 500.
    server_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Refuse(res, 500, "The request failed.");
    });
    WebAccess& access = *access_;
    server_->Post("/api/login",
                  [&access](const httplib::Request& req, httplib::Response& res) { access.Login(req, res); });
    api_->Register(*server_);
    ServePage(*server_, access);
    if (!server_->bind_to_port(web.Address, web.Port)) {
        common::WriteLog("Web console off: cannot listen on " + web.Address + " port " + std::to_string(web.Port) +
                         " (in use, or the address is not this machine's)");
        return false;
    }
    httplib::Server* server = server_.get();
    listener_.Start("orva-web", [server](const std::atomic<bool>&) {
        try {
            server->listen_after_bind();
        } catch (const std::exception& e) {
            common::WriteLogQuietly(std::string("Web console stopped: ") + e.what());
        }
    });
    // A stop before the loop runs would miss it and leave the listener waiting for ever.
    for (int i = 0; i < 1000 && !server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    url_ = ConsoleUrl(web);
    common::WriteLog("Web console: " + url_);
    return true;
}

void WebConsole::Stop()
{
    // The event streams end first: each holds a request thread the server waits for.
    if (feed_)
        feed_->Close();
    if (owner_)
        owner_->Close();
    if (server_)
        server_->stop();
    listener_.Join();
    server_.reset();
    api_.reset();
    access_.reset();
    owner_.reset();
    feed_.reset();
    url_.clear();
}

void WebConsole::LogLine(const std::string& text)
{
    if (feed_)
        feed_->Publish("log", JsonString(text));
}

void WebConsole::RecordingFinished(int channel, const std::string& sidecarPath)
{
    if (!feed_)
        return;
    const std::size_t slash = sidecarPath.find_last_of('/');
    const std::string id = slash == std::string::npos ? sidecarPath : sidecarPath.substr(slash + 1);
    feed_->Publish("recording", "{\"channel\":" + std::to_string(channel) + ",\"id\":" + JsonString(id) + "}");
}

void WebConsole::SettingsChanged()
{
    const config::TConfig& settings = recorder_.Settings();
    if (access_)
        access_->SetPassword(settings.PasswordKey);
    if (settings.Web == running_)
        return;
    Stop();
    Start();
}

} // namespace orva::web
