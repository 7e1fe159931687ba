#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <sys/socket.h>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace orva::web {

// One connection to the console, plain or TLS, as the HTTP library reads and writes it. The
// socket is non-blocking and every wait is a poll with a limit: reading a request stops at its
// deadline, writing at the write limit, so a client that sends or takes its bytes slowly holds
// a request thread for a bounded time only. Shutdown (any thread) ends every wait at once.
class ClientConnection final : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kWriteLimit = std::chrono::seconds(10);

    // Takes the accepted socket over.
    ClientConnection(int fd, std::string address, int port);
    ~ClientConnection() override;
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    // TLS on this connection with the console's context; false when it cannot be set up.
    bool UseTls(SSL_CTX* context);
    // The TLS handshake, one step without waiting; true once it is done. Failed() tells a
    // handshake that cannot go on.
    bool HandshakeStep();
    bool Failed() const { return failed_; }
    bool IsTls() const { return ssl_ != nullptr; }

    // Whether a whole request has arrived (its head, and a short body too) or the client
    // closed: one peek into scratch, no waiting.
    enum class Arrival { Partial, Ready, Closed };
    Arrival PeekRequest(char* scratch, std::size_t size) const;

    void SetReadDeadline(Clock::time_point deadline) { readDeadline_ = deadline; }
    // Input already taken from the socket that the next request starts with.
    bool HasBufferedInput() const;
    // Ends every wait of this connection now and refuses further reads and writes.
    void Shutdown();

    const std::string& Address() const { return address_; }
    // Requests answered so far (only the request thread that holds the connection counts).
    int Served() const { return served_; }
    void CountServed() { ++served_; }
    int Fd() const { return fd_; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return fd_; }

private:
    // Waits for the socket to become readable (events POLLIN) or writable (POLLOUT) until
    // the time given; false at the limit or after a shutdown.
    bool waitFor(short events, Clock::time_point until) const;
    ssize_t readSome(char* ptr, size_t size);
    ssize_t writeSome(const char* ptr, size_t size);

    const int fd_;
    const std::string address_;
    const int port_;
    SSL* ssl_ = nullptr;
    bool failed_ = false;
    int served_ = 0;
    std::atomic<bool> shut_{false};
    Clock::time_point readDeadline_ = Clock::time_point::max();
    // What the library asked for byte by byte comes from here, a socket read at a time.
    char buffer_[4096];
    std::size_t bufferAt_ = 0;
    std::size_t bufferEnd_ = 0;
};

// "127.0.0.1" or "::1" and the port of a socket address.
std::string SocketAddressText(const sockaddr_storage& addr, int& port);

} // namespace orva::web
