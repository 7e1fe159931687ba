#include "web/WebAccess.h"

#include "system/PasswordCheck.h"
#include "web/JsonText.h"

#include <thread>

namespace orva::web {

std::string CookieValue(const httplib::Request& req, const std::string& name)
{
    const std::string header = req.get_header_value("Cookie");
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos)
            end = header.size();
        std::string_view pair(header.data() + at, end - at);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        at = end + 1;
    }
    return {};
}

WebAccess::WebAccess(std::string token, bool secure) : token_(std::move(token)), secure_(secure)
{
}

void WebAccess::SetPassword(std::string password)
{
    std::lock_guard lock(mutex_);
    password_ = std::move(password);
}

bool WebAccess::TokenMatches(const std::string& typed) const
{
    return system::PasswordMatches(typed, token_);
}

bool WebAccess::PasswordMatches(const std::string& typed) const
{
    std::lock_guard lock(mutex_);
    return system::PasswordMatches(typed, password_);
}

bool WebAccess::HasToken(const httplib::Request& req) const
{
    const std::string header = req.get_header_value("Authorization");
    static constexpr std::string_view kBearer = "Bearer ";
    return header.size() > kBearer.size() && header.compare(0, kBearer.size(), kBearer) == 0 &&
           TokenMatches(header.substr(kBearer.size()));
}

bool WebAccess::HasSession(const httplib::Request& req) const
{
    return sessions_.Valid(CookieValue(req, kCookie));
}

// The browser names the page's origin; it must be the console itself, as the Host header
// names it.
bool WebAccess::sameOrigin(const httplib::Request& req) const
{
    const std::string origin = req.get_header_value("Origin");
    const std::string host = req.get_header_value("Host");
    return !origin.empty() && !host.empty() && origin == std::string(secure_ ? "https://" : "http://") + host;
}

std::string WebAccess::ChangeRefusal(const httplib::Request& req) const
{
    if (HasToken(req))
        return {};
    if (!HasSession(req))
        return "Log in first.";
    if (req.get_header_value(kForgeryHeader) != "1")
        return "The request lacks the console's anti-forgery header.";
    if (!sameOrigin(req))
        return "The request comes from another site.";
    return {};
}

void WebAccess::openSession(httplib::Response& res)
{
    sessions_.Succeeded();
    std::string cookie = std::string(kCookie) + "=" + sessions_.Open() + "; Path=/; HttpOnly; SameSite=Strict";
    if (secure_)
        cookie += "; Secure";
    res.set_header("Set-Cookie", cookie);
}

// A wrong guess waits longer each time, so trying passwords takes ages.
void WebAccess::refuseLogin(httplib::Response& res)
{
    std::this_thread::sleep_for(sessions_.Failed());
    res.status = 401;
    res.set_content("{\"error\":\"Wrong token or password.\"}", "application/json");
}

void WebAccess::Login(const httplib::Request& req, httplib::Response& res)
{
    if (!req.get_header_value("Origin").empty() && !sameOrigin(req)) {
        res.status = 403;
        res.set_content("{\"error\":\"The request comes from another site.\"}", "application/json");
        return;
    }
    const auto token = JsonStringMember(req.body, "token");
    const auto password = JsonStringMember(req.body, "password");
    if ((token && TokenMatches(*token)) || (password && PasswordMatches(*password))) {
        openSession(res);
        res.set_content("{\"ok\":true}", "application/json");
        return;
    }
    refuseLogin(res);
}

bool WebAccess::LoginByAddress(const httplib::Request& req, httplib::Response& res)
{
    if (!req.has_param("token"))
        return false;
    if (!TokenMatches(req.get_param_value("token"))) {
        refuseLogin(res);
        return true;
    }
    openSession(res);
    res.status = 303;
    res.set_header("Location", "/");
    return true;
}

} // namespace orva::web
