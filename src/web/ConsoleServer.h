#pragma once
#include "web/ClientConnection.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace orva::web {

// The HTTP library's routing and answering, fed one connection at a time by the console's own
// gate instead of the library's accept loop and its thread per idle connection.
class ConsoleServer final : public httplib::Server {
public:
    // A request's head and body must arrive within this, once its first bytes have.
    static constexpr auto kRequestTime = std::chrono::seconds(20);
    static constexpr int kRequestsPerConnection = 1000;

    // Content being sent (downloads, streams) goes on while the server is open.
    void Open(int listeningSocket) { svr_sock_ = listeningSocket; }
    void Close() { svr_sock_ = INVALID_SOCKET; }

    // Answers the requests that have arrived on the connection, on a request thread; true
    // when it stays open for the next. prepare sees each request before it is routed.
    bool Serve(ClientConnection& connection, const std::function<void(httplib::Request&)>& prepare);
};

} // namespace orva::web
