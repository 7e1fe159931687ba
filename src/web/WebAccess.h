#pragma once
#include "config/Config.h"
#include "web/LoginThrottle.h"
#include "web/WebSessions.h"

#include <httplib.h>

#include <mutex>
#include <set>
#include <string>

namespace orva::web {

// Who may use the console. A request must name the console itself as its Host (a page of
// another site reached through a rebound name is refused before anything else). A script sends
// the token (Authorization: Bearer); a person logs in with the token or the recorder's password
// and gets a session cookie. A request with a cookie that changes anything must also carry the
// page's anti-forgery header and come from the console's own origin. Every check of the token
// or a password as a login goes through one throttle. Any request thread.
class WebAccess {
public:
    static constexpr const char* kForgeryHeader = "X-ORVA-Request";

    WebAccess(std::string token, const config::WebSettings& web);

    // The recorder's password (empty: none) and whether stopping a channel asks for it, kept
    // current by the owner thread. A new password or token ends every session.
    void SetPassword(std::string password, bool exitGuarded);
    void SetToken(std::string token);

    // The session cookie's name: with TLS it is bound to this host and port alone.
    const char* CookieName() const;
    bool HostAllowed(const httplib::Request& req) const;
    bool HasToken(const httplib::Request& req) const;
    bool HasSession(const httplib::Request& req);
    bool Allowed(const httplib::Request& req) { return HasToken(req) || HasSession(req); }
    // Why a changing request is refused (empty: allowed). Scripts with the token need nothing
    // more; cookies need the header and the origin.
    std::string ChangeRefusal(const httplib::Request& req);

    // Checks a password typed where the exit guard asks for one, through the throttle: true
    // when no password is needed or it is right; otherwise the refusal is written to res.
    bool ExitPasswordAccepted(const httplib::Request& req, const std::string& typed, httplib::Response& res);

    // POST /api/login: {"token": ...} or {"password": ...}.
    void Login(const httplib::Request& req, httplib::Response& res);
    // POST /api/logout: ends the request's session.
    void Logout(const httplib::Request& req, httplib::Response& res);
    // GET /?token=...: a session, then the page without the token in its address.
    bool LoginByAddress(const httplib::Request& req, httplib::Response& res);

private:
    enum class Check { Right, Wrong, Wait };
    // One throttled check of what the request offers; wait holds the seconds to refuse for.
    template <typename Matches>
    Check throttled(const httplib::Request& req, int& wait, Matches matches);
    bool tokenMatches(const std::string& typed) const;
    bool passwordMatches(const std::string& typed) const;
    void openSession(httplib::Response& res);
    bool sameOrigin(const httplib::Request& req) const;

    const bool secure_;
    const bool anyAddressLiteral_; // listening on every address: any address typed is its own
    std::set<std::string> hosts_;
    WebSessions sessions_;
    LoginThrottle throttle_;
    mutable std::mutex mutex_;
    std::string token_;
    std::string password_;
    bool exitGuarded_ = false;
};

// The value of a cookie in the request's Cookie header; empty when it has none.
std::string CookieValue(const httplib::Request& req, const std::string& name);

} // namespace orva::web
