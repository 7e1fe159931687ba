/*
 * Wraps one accepted non-blocking socket, optionally under OpenSSL, as an httplib::Stream. The
 * gate thread drives UseTls, HandshakeStep and PeekRequest, none of which waits, to decide when a
 * request is ready. A request thread then reads through read and readSome, which poll until
 * readDeadline_, and writes through writeSome within kWriteLimit. Small reads are served from
 * buffer_, and HasBufferedInput reports bytes already taken so they are not stranded. Shutdown
 * sets shut_ and shuts the socket, so every poll wakes and every loop returns -1.
 */
#include "web/ClientConnection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orva::web {

namespace {

// A request whose body is at most this long is let through only once all of it has arrived,
// so that no request thread waits for the body of a request nobody may make.
constexpr std::size_t kBufferedBody = 64 * 1024;

// Where the value of a header of the request head begins; npos when it has none.
std::size_t HeaderValueAt(std::string_view head, std::string_view name)
{
    // Scanning from each CRLF skips the request line. The name is compared case-insensitively and
    // must be followed directly by a colon; the size check keeps the colon index inside the head.
    // The result points just past the colon, before any spaces.
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2))
        if (head.size() - at - 2 > name.size() && strncasecmp(head.data() + at + 2, name.data(), name.size()) == 0 &&
            head[at + 2 + name.size()] == ':')
            return at + 3 + name.size();
    return std::string_view::npos;
}

// The Content-Length a request head names; 0 when it names none or no plain number.
std::size_t ContentLength(std::string_view head)
{
    const std::size_t at = HeaderValueAt(head, "content-length");
    if (at == std::string_view::npos)
        return 0;
    std::size_t value = 0;
    // Digits are accumulated up to the CR and clamped at SIZE_MAX/20, so value*10 plus a digit can
    // never overflow. Example: "Content-Length: 120" gives 120.
    for (std::size_t i = at; i < head.size() && head[i] != '\r'; ++i)
        if (head[i] >= '0' && head[i] <= '9')
            value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(head[i] - '0'), SIZE_MAX / 20);
    return value;
}
} // namespace

ClientConnection::ClientConnection(int fd, std::string address, int port)
    : fd_(fd)
    , address_(std::move(address))
    , port_(port)
{
}

ClientConnection::~ClientConnection()
{
    if (ssl_) {
        // close_notify is sent only when the session did not fail and the socket was not already
        // shut; the descriptor is closed either way, since the connection owns it.
        if (!failed_ && !shut_)
            SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    ::close(fd_);
}

bool ClientConnection::UseTls(SSL_CTX* context)
{
    // On failure failed_ is set so the destructor does not try an SSL shutdown; accept state makes
    // this the server side of the handshake.
    ssl_ = SSL_new(context);
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) {
        failed_ = true;
        return false;
    }
    SSL_set_accept_state(ssl_);
    return true;
}

bool ClientConnection::HandshakeStep()
{
    if (!ssl_ || SSL_is_init_finished(ssl_))
        return true;
    const int done = SSL_do_handshake(ssl_);
    if (done == 1)
        return true;
    // WANT_READ or WANT_WRITE only means more bytes are needed: false without failed_ lets the
    // gate retry on the next event. The error queue is cleared so a stale entry cannot confuse a
    // later SSL_get_error on this thread.
    const int error = SSL_get_error(ssl_, done);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
        failed_ = true;
    ERR_clear_error();
    return false;
}

ClientConnection::Arrival ClientConnection::PeekRequest(char* scratch, std::size_t size) const
{
    // Bytes left in buffer_ by the previous request mean the next one has already begun.
    if (bufferAt_ < bufferEnd_)
        return Arrival::Ready;
    int got = 0;
    if (ssl_) {
        got = SSL_peek(ssl_, scratch, static_cast<int>(size));
        if (got <= 0) {
            const int error = SSL_get_error(ssl_, got);
            ERR_clear_error();
            return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? Arrival::Partial : Arrival::Closed;
        }
        // A record holds what the client sent at once; the rest, if any, is read on a request
        // thread within the request's deadline.
        return Arrival::Ready;
    }
    // MSG_PEEK leaves the bytes in the socket for the library to read later; MSG_DONTWAIT keeps
    // the gate thread from blocking.
    const ssize_t n = ::recv(fd_, scratch, size, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        return Arrival::Closed;
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Arrival::Partial : Arrival::Closed;
    got = static_cast<int>(n);
    const std::string_view seen(scratch, static_cast<std::size_t>(got));
    const std::size_t end = seen.find("\r\n\r\n");
    // No blank line yet: a full scratch means the head alone is too big to wait for here, so the
    // library gets it within its deadline; otherwise more must come.
    if (end == std::string_view::npos)
        return static_cast<std::size_t>(got) == size ? Arrival::Ready : Arrival::Partial;
    const std::size_t head = end + 4;
    const std::size_t body = ContentLength(seen.substr(0, head));
    // A client that waits for "100 Continue" sends its body only once the request is read.
    if (body > kBufferedBody || head + body > size ||
        HeaderValueAt(seen.substr(0, head), "expect") != std::string_view::npos)
        return Arrival::Ready;
    // Example: a 300-byte head with Content-Length 1000 is ready once 1300 bytes can be peeked.
    return seen.size() >= head + body ? Arrival::Ready : Arrival::Partial;
}

bool ClientConnection::HasBufferedInput() const
{
    // SSL_pending counts bytes already decrypted inside OpenSSL, which no poll on the socket would
    // report.
    return bufferAt_ < bufferEnd_ || (ssl_ && SSL_pending(ssl_) > 0);
}

void ClientConnection::Shutdown()
{
    // shut_ is set before the socket is shut so a poll woken by the shutdown sees it and returns
    // false.
    shut_ = true;
    ::shutdown(fd_, SHUT_RDWR);
}

bool ClientConnection::waitFor(short events, Clock::time_point until) const
{
    for (;;) {
        if (shut_)
            return false;
        const auto now = Clock::now();
        if (now >= until)
            return false;
        // Shutdown wakes the poll: the socket reads its end.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        pollfd p{fd_, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0)
            return !shut_;
        // A timeout (n == 0) or EINTR loops back, where the deadline check ends the wait.
        if (n < 0 && errno != EINTR)
            return false;
    }
}

bool ClientConnection::is_readable() const
{
    // Buffered input counts as readable, since a poll would not report bytes already taken.
    return HasBufferedInput() || waitFor(POLLIN, readDeadline_);
}

bool ClientConnection::is_writable() const
{
    // Each call gets a fresh write limit measured from now.
    return !shut_ && waitFor(POLLOUT, Clock::now() + kWriteLimit);
}

// One read from the socket or the TLS layer, waiting within the deadline; 0 at the end, -1 on
// a fault or at the deadline.
ssize_t ClientConnection::readSome(char* ptr, size_t size)
{
    for (;;) {
        if (shut_)
            return -1;
        if (ssl_) {
            // SSL_read takes an int length, hence the cap; a read may also need to write during
            // TLS, so WANT_WRITE waits for POLLOUT.
            const int n = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
            if (n > 0)
                return n;
            const int error = SSL_get_error(ssl_, n);
            ERR_clear_error();
            if (error == SSL_ERROR_ZERO_RETURN)
                return 0;
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                return -1;
            if (!waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, readDeadline_))
                return -1;
            continue;
        }
        // On the plain socket 0 is the client's end, returned as is.
        const ssize_t n = ::recv(fd_, ptr, size, 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLIN, readDeadline_))
            return -1;
    }
}

ssize_t ClientConnection::read(char* ptr, size_t size)
{
    if (bufferAt_ == bufferEnd_) {
        // Large reads (a request's body) go straight through; the head comes byte by byte.
        if (size >= sizeof buffer_)
            return readSome(ptr, size);
        const ssize_t n = readSome(buffer_, sizeof buffer_);
        if (n <= 0)
            return n;
        bufferAt_ = 0;
        bufferEnd_ = static_cast<std::size_t>(n);
    }
    // Example: after one recv of 700 bytes, 700 one-byte reads are served from buffer_ without
    // touching the socket.
    const std::size_t n = std::min(size, bufferEnd_ - bufferAt_);
    std::memcpy(ptr, buffer_ + bufferAt_, n);
    bufferAt_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t ClientConnection::writeSome(const char* ptr, size_t size)
{
    // The limit is fixed once per call, so repeated partial waits cannot stretch a write past
    // kWriteLimit.
    const auto until = Clock::now() + kWriteLimit;
    for (;;) {
        if (shut_)
            return -1;
        if (ssl_) {
            const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
            if (n > 0)
                return n;
            const int error = SSL_get_error(ssl_, n);
            ERR_clear_error();
            if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) ||
                !waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, until))
                return -1;
            continue;
        }
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE; a
        // short count is returned for the library to continue.
        const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLOUT, until))
            return -1;
    }
}

ssize_t ClientConnection::write(const char* ptr, size_t size)
{
    // An empty write returns 0 without touching the socket or TLS layer.
    return size == 0 ? 0 : writeSome(ptr, size);
}

void ClientConnection::get_remote_ip_and_port(std::string& ip, int& port) const
{
    ip = address_;
    port = port_;
}

void ClientConnection::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    // When getsockname fails the caller gets an empty address and port 0.
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        ip = SocketAddressText(addr, port);
}

std::string SocketAddressText(const sockaddr_storage& addr, int& port)
{
    // The zeroed buffer yields an empty string and port 0 for any family other than IPv4 or IPv6.
    char text[INET6_ADDRSTRLEN] = {};
    port = 0;
    if (addr.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    return text;
}

} // namespace orva::web
