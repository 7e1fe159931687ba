/*
 * Checks the console's access rules for each request. Host headers are matched against a set built
 * once from the settings. The token and password live behind mutex_ and are compared through
 * system::PasswordMatches. Sessions live in WebSessions and reach the browser as a cookie whose
 * name depends on TLS. Every login and every exit password goes through throttled, which asks
 * LoginThrottle to admit the client's address before comparing and then reports the outcome.
 */
#include "web/WebAccess.h"

#include "common/EventLog.h"
#include "platform/Json.h"
#include "system/PasswordCheck.h"
#include "web/JsonBody.h"
#include "web/Refusal.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>

namespace orva::web {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The host part of a Host header: "[::1]" of "[::1]:8347", "name" of "Name:8347".
std::string HostName(const std::string& header)
{
    // A bracketed IPv6 host keeps its brackets, so [::1]:8347 gives [::1] and matches the set; an
    // unclosed bracket gives empty text, which HostAllowed refuses.
    if (!header.empty() && header.front() == '[') {
        const std::size_t close = header.find(']');
        return close == std::string::npos ? std::string() : Lower(header.substr(0, close + 1));
    }
    // Without a colon, find gives npos and substr takes the whole header.
    return Lower(header.substr(0, header.find(':')));
}

// An address typed as such, not a name: no rebound name can hide behind it.
bool IsAddressLiteral(const std::string& host)
{
    in_addr v4{};
    in6_addr v6{};
    // Only a bracketed IPv6 literal or a dotted IPv4 literal counts as an address.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1;
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

std::set<std::string> AllowedHosts(const config::WebSettings& web)
{
    // The loopback names are always in the set. The listening address is added in Host form, with
    // brackets when it parses as IPv6.
    std::set<std::string> hosts{"127.0.0.1", "localhost", "[::1]"};
    in6_addr v6{};
    const std::string address = Lower(web.Address);
    hosts.insert(::inet_pton(AF_INET6, address.c_str(), &v6) == 1 ? "[" + address + "]" : address);
    std::string name;
    // The appended space ends the last name, so "a.local, b.local" adds both; each name goes
    // through HostName, which drops any port.
    for (const char c : web.Hosts + " ") {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!name.empty())
                hosts.insert(HostName(Lower(name)));
            name.clear();
        } else
            name += c;
    }
    return hosts;
}

constexpr auto kHour = std::chrono::hours(1);

} // namespace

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
        // A pair matches only as the exact name followed by '=', so asking for orva_session skips
        // orva_session2=...; a name with an empty value gives empty text, as when it is absent.
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        at = end + 1;
    }
    return {};
}

WebAccess::WebAccess(std::string token, const config::WebSettings& web)
    : secure_(!web.Certificate.empty())
    , anyAddressLiteral_(web.Address == "0.0.0.0" || web.Address == "::")
    , hosts_(AllowedHosts(web))
    , sessions_(web.SessionHours * kHour)
    , throttle_([](const std::string& line) { common::WriteLog(line); })
    , token_(std::move(token))
{
}

void WebAccess::SetPassword(std::string password, bool exitGuarded)
{
    std::lock_guard lock(mutex_);
    // Only a changed password ends the sessions; saving the same one keeps everyone logged in.
    if (password != password_)
        sessions_.CloseAll();
    password_ = std::move(password);
    exitGuarded_ = exitGuarded;
}

void WebAccess::SetToken(std::string token)
{
    std::lock_guard lock(mutex_);
    if (token != token_)
        sessions_.CloseAll();
    token_ = std::move(token);
}

const char* WebAccess::CookieName() const
{
    // With the __Host- prefix, browsers accept the cookie only with Secure, Path=/ and no Domain,
    // which openSession and Logout set under TLS.
    return secure_ ? "__Host-orva_session" : "orva_session";
}

bool WebAccess::HostAllowed(const httplib::Request& req) const
{
    const std::string host = HostName(req.get_header_value("Host"));
    return !host.empty() && (hosts_.count(host) > 0 || (anyAddressLiteral_ && IsAddressLiteral(host)));
}

bool WebAccess::tokenMatches(const std::string& typed) const
{
    std::lock_guard lock(mutex_);
    return system::PasswordMatches(typed, token_);
}

bool WebAccess::passwordMatches(const std::string& typed) const
{
    std::lock_guard lock(mutex_);
    // An empty password never matches, so a recorder without one lets people log in with the token
    // alone.
    return !password_.empty() && system::PasswordMatches(typed, password_);
}

bool WebAccess::HasToken(const httplib::Request& req) const
{
    const std::string header = req.get_header_value("Authorization");
    static constexpr std::string_view kBearer = "Bearer ";
    // The header must be longer than "Bearer ", so an empty token is never compared.
    return header.size() > kBearer.size() && header.compare(0, kBearer.size(), kBearer) == 0 &&
           tokenMatches(header.substr(kBearer.size()));
}

bool WebAccess::HasSession(const httplib::Request& req)
{
    return sessions_.Use(CookieValue(req, CookieName()));
}

// The browser names the page's origin; it must be the console itself, as the Host header
// names it.
bool WebAccess::sameOrigin(const httplib::Request& req) const
{
    const std::string origin = req.get_header_value("Origin");
    const std::string host = req.get_header_value("Host");
    return !origin.empty() && !host.empty() && origin == std::string(secure_ ? "https://" : "http://") + host;
}

std::string WebAccess::ChangeRefusal(const httplib::Request& req)
{
    // The token is checked first: a script that has it needs no cookie, header or origin.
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

template <typename Matches>
WebAccess::Check WebAccess::throttled(const httplib::Request& req, int& wait, Matches matches)
{
    // A client that must still wait is refused before matches runs, so a guess made then is
    // neither checked nor counted.
    wait = throttle_.Admit(req.remote_addr);
    if (wait > 0)
        return Check::Wait;
    if (matches()) {
        throttle_.Succeeded(req.remote_addr);
        return Check::Right;
    }
    throttle_.Failed(req.remote_addr);
    return Check::Wrong;
}

bool WebAccess::ExitPasswordAccepted(const httplib::Request& req, const std::string& typed, httplib::Response& res)
{
    {
        // The lock is let go before throttled, because passwordMatches takes the same
        // non-recursive mutex_.
        std::lock_guard lock(mutex_);
        if (!exitGuarded_)
            return true;
    }
    int wait = 0;
    switch (throttled(req, wait, [&] { return passwordMatches(typed); })) {
    case Check::Right: return true;
    case Check::Wrong: Refuse(res, 403, "Stopping a channel needs the password."); return false;
    case Check::Wait:
        RefuseFor(res, 429, "Too many wrong passwords; try again in " + std::to_string(wait) + " s.", wait);
        return false;
    }
    return false;
}

void WebAccess::openSession(httplib::Response& res)
{
    // SameSite=Strict keeps the cookie off requests that other sites start.
    std::string cookie = std::string(CookieName()) + "=" + sessions_.Open() + "; Path=/; HttpOnly; SameSite=Strict";
    if (secure_)
        cookie += "; Secure";
    res.set_header("Set-Cookie", cookie);
}

void WebAccess::Login(const httplib::Request& req, httplib::Response& res)
{
    // A request without Origin, such as a script's, is not refused here; one from a browser must
    // be same-origin.
    if (!req.get_header_value("Origin").empty() && !sameOrigin(req))
        return Refuse(res, 403, "The request comes from another site.");
    const auto token = JsonStringMember(req.body, "token");
    const auto password = JsonStringMember(req.body, "password");
    int wait = 0;
    switch (throttled(req, wait,
                      [&] { return (token && tokenMatches(*token)) || (password && passwordMatches(*password)); })) {
    case Check::Right: openSession(res); return res.set_content(platform::JsonText({{"ok", true}}), "application/json");
    case Check::Wrong: return Refuse(res, 401, "Wrong token or password.");
    case Check::Wait:
        return RefuseFor(res, 429, "Too many failed logins; try again in " + std::to_string(wait) + " s.", wait);
    }
}

void WebAccess::Logout(const httplib::Request& req, httplib::Response& res)
{
    sessions_.Close(CookieValue(req, CookieName()));
    // Max-Age=0 with the same name and attributes makes the browser drop the cookie.
    res.set_header("Set-Cookie", std::string(CookieName()) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
                                     (secure_ ? "; Secure" : ""));
    res.set_content(platform::JsonText({{"ok", true}}), "application/json");
}

bool WebAccess::LoginByAddress(const httplib::Request& req, httplib::Response& res)
{
    // Returns false only when there is no token parameter, so the caller goes on to serve the
    // page; every other outcome has already written the response.
    if (!req.has_param("token"))
        return false;
    int wait = 0;
    switch (throttled(req, wait, [&] { return tokenMatches(req.get_param_value("token")); })) {
    case Check::Right:
        openSession(res);
        // A 303 to / makes the browser follow with a GET, so the address it shows no longer holds
        // the token.
        res.status = 303;
        res.set_header("Location", "/");
        return true;
    case Check::Wrong: Refuse(res, 401, "Wrong token or password."); return true;
    case Check::Wait:
        RefuseFor(res, 429, "Too many failed logins; try again in " + std::to_string(wait) + " s.", wait);
        return true;
    }
    return true;
}

} // namespace orva::web
