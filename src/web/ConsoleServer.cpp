#include "web/ConsoleServer.h"

namespace orva::web {

bool ConsoleServer::Serve(ClientConnection& connection, const std::function<void(httplib::Request&)>& prepare)
{
    do {
        connection.SetReadDeadline(ClientConnection::Clock::now() + kRequestTime);
        const bool last = connection.Served() + 1 >= kRequestsPerConnection || svr_sock_ == INVALID_SOCKET;
        bool closed = false;
        if (!process_request(connection, last, closed, prepare) || closed || last)
            return false;
        connection.CountServed();
        // Bytes already taken from the socket would never wake the gate again.
    } while (connection.HasBufferedInput());
    return true;
}

} // namespace orva::web
