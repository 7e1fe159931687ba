#pragma once
#include "web/WebSessions.h"

#include <httplib.h>

#include <mutex>
#include <string>

namespace orva::web {

// Who may use the console. A script sends the token (Authorization: Bearer); a person logs in
// with the token or the recorder's password and gets a session cookie. A request with a cookie
// that changes anything must also carry the page's anti-forgery header and come from the
// console's own origin, so another site cannot make the browser send one. Any request thread.
class WebAccess {
public:
    static constexpr const char* kCookie = "orva_session";
    static constexpr const char* kForgeryHeader = "X-ORVA-Request";

    WebAccess(std::string token, bool secure);

    // The recorder's password (empty: none), kept current by the owner thread.
    void SetPassword(std::string password);

    bool HasToken(const httplib::Request& req) const;
    bool HasSession(const httplib::Request& req) const;
    bool Allowed(const httplib::Request& req) const { return HasToken(req) || HasSession(req); }
    // Why a changing request is refused (empty: allowed). Scripts with the token need nothing
    // more; cookies need the header and the origin.
    std::string ChangeRefusal(const httplib::Request& req) const;
    // Whether typed is the recorder's password.
    bool PasswordMatches(const std::string& typed) const;
    bool TokenMatches(const std::string& typed) const;

    // POST /api/login: {"token": ...} or {"password": ...}.
    void Login(const httplib::Request& req, httplib::Response& res);
    // GET /?token=...: a session, then the page without the token in its address.
    bool LoginByAddress(const httplib::Request& req, httplib::Response& res);

private:
    void openSession(httplib::Response& res);
    void refuseLogin(httplib::Response& res);
    bool sameOrigin(const httplib::Request& req) const;

    const std::string token_;
    const bool secure_;
    WebSessions sessions_;
    mutable std::mutex mutex_;
    std::string password_;
};

// The value of a cookie in the request's Cookie header; empty when it has none.
std::string CookieValue(const httplib::Request& req, const std::string& name);

} // namespace orva::web
