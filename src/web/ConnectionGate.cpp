/*
 * Accepts console connections and holds them in one epoll set on its own thread until each has a
 * whole request to hand to a request thread. Bind creates the listener, the epoll set and an
 * eventfd; Start runs the loop, which accepts, peeks at readable connections, dispatches ready
 * ones, takes back returned ones and sweeps expired ones. A dispatched connection leaves the epoll
 * set and is marked busy, so neither sweeps nor evictions touch it until Return queues it under
 * returnedMutex_ and the eventfd wakes the loop. Admission keeps per-address and total counts by
 * closing the oldest idle connection.
 */
#include "web/ConnectionGate.h"

#include "common/EventLog.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orva::web {

namespace {

// Big enough for a request head and a body short enough to wait for here.
constexpr std::size_t kScratch = 80 * 1024;
// Both the epoll wait timeout and the least time between sweeps, so a silent connection is closed
// within about this long after its deadline.
constexpr auto kSweepInterval = std::chrono::milliseconds(200);

int ListeningSocketFor(const addrinfo& a)
{
    const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0)
        return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // V6ONLY keeps an IPv6 socket from also claiming the IPv4 port.
    if (a.ai_family == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    // A full backlog would hold a new client's handshake back however idle the console is.
    if (::bind(fd, a.ai_addr, a.ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

ConnectionGate::ConnectionGate(SSL_CTX* tls, Dispatch dispatch)
    : tls_(tls)
    , dispatch_(std::move(dispatch))
    , scratch_(kScratch)
{
    // The recorder's own files (recordings, logs, the sound server) keep a share of the limit.
    rlimit files{};
    // Example: a soft limit of 1024 gives 512 (half), 4096 gives 3840 and is clamped to 1024, 20
    // gives 10 and is raised to 16; an unlimited process keeps kTotal.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        total_ = std::clamp<std::size_t>(files.rlim_cur > 512 ? files.rlim_cur - 256 : files.rlim_cur / 2, 16, kTotal);
}

ConnectionGate::~ConnectionGate()
{
    Stop();
}

bool ConnectionGate::Bind(const std::string& address, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // AI_NUMERICSERV because the port is passed as digits; the first resolved address that binds
    // and listens is used.
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    int fd = -1;
    for (const addrinfo* a = found; a && fd < 0; a = a->ai_next)
        fd = ListeningSocketFor(*a);
    ::freeaddrinfo(found);
    if (fd < 0)
        return false;
    listener_ = platform::FileDescriptor(fd);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    epoll_ = platform::FileDescriptor(::epoll_create1(EPOLL_CLOEXEC));
    wake_ = platform::FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!epoll_.Valid() || !wake_.Valid())
        return false;
    // The listener and the eventfd are level-triggered, unlike the client connections.
    for (const int watched : {fd, wake_.Get()}) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = watched;
        if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, watched, &e) != 0)
            return false;
    }
    return true;
}

void ConnectionGate::Start()
{
    thread_.Start("orva-web", [this](const std::atomic<bool>& stopping) { run(stopping); });
}

void ConnectionGate::Stop()
{
    {
        // Under the lock, so a Return racing with Stop either lands before the clear or sees
        // stopped_ and drops its connection.
        std::lock_guard lock(returnedMutex_);
        stopped_ = true;
        returned_.clear();
    }
    // Writing the eventfd ends the epoll wait at once instead of after the sweep timeout.
    thread_.Stop([this] { wake(); });
    // The thread shut every connection it held on its way out; none is left to a request thread.
    connections_.clear();
    perAddress_.clear();
    listener_.Close();
}

void ConnectionGate::Return(std::shared_ptr<ClientConnection> connection, bool keep)
{
    {
        std::lock_guard lock(returnedMutex_);
        if (stopped_)
            return;
        returned_.emplace_back(std::move(connection), keep);
    }
    wake();
}

void ConnectionGate::wake()
{
    const std::uint64_t one = 1;
    if (!wake_.Valid())
        return;
    // The result is ignored: any nonzero count already makes epoll report the eventfd.
    [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
}

void ConnectionGate::run(const std::atomic<bool>& stopping)
{
    epoll_event events[64];
    while (!stopping) {
        // On EINTR n is -1 and no event is handled, but returned connections and expiries are
        // still processed.
        const int n = ::epoll_wait(epoll_.Get(), events, 64, static_cast<int>(kSweepInterval.count()));
        for (int i = 0; i < n && !stopping; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener_.Get())
                accept();
            else if (fd == wake_.Get()) {
                // Reading drains the counter so the level-triggered eventfd stops reporting.
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t r = ::read(wake_.Get(), &count, sizeof count);
            } else
                readable(fd);
        }
        takeReturned();
        closeExpired();
    }
    // Busy connections are shut too, ending the waits of the request threads that hold them.
    for (auto& [fd, waiting] : connections_)
        waiting.connection->Shutdown();
}

void ConnectionGate::accept()
{
    // Accepts until the backlog is empty; EAGAIN ends the loop through the final return.
    for (;;) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const int fd =
            ::accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // ECONNABORTED means the client went before being accepted; the next one is tried.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors: an idle connection makes room, or the newcomer waits in the
            // backlog (rather than waking this thread for ever) until one goes.
            if ((errno == EMFILE || errno == ENFILE) && !evictOldestIdle(nullptr))
                pauseAccepting(true);
            else if (errno == EMFILE || errno == ENFILE)
                continue;
            return;
        }
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        int port = 0;
        const std::string address = SocketAddressText(addr, port);
        auto connection = std::make_shared<ClientConnection>(fd, address, port);
        // When TLS cannot be set up the connection is dropped, and its destructor closes the
        // socket.
        if (tls_ && !connection->UseTls(tls_))
            continue;
        admit(std::move(connection));
    }
}

void ConnectionGate::admit(std::shared_ptr<ClientConnection> connection)
{
    makeRoom(connection->Address());
    // makeRoom cannot evict busy connections, so a limit may still be reached; the newcomer then
    // goes with its last reference.
    if (perAddress_[connection->Address()] >= kPerAddress || connections_.size() >= total_)
        return; // every one of them is at work: the newcomer is closed
    const int fd = connection->Fd();
    ++perAddress_[connection->Address()];
    const auto now = Clock::now();
    // A new connection starts with the first-request deadline and counts as the newest idle one.
    connections_[fd] = Waiting{std::move(connection), now + kFirstRequestTime, now};
    watch(fd);
}

// Makes room for one more connection of the address, closing the oldest idle one of that
// address, or of all, when the limit is reached.
void ConnectionGate::makeRoom(const std::string& address)
{
    const auto held = perAddress_.find(address);
    if (held != perAddress_.end() && held->second >= kPerAddress)
        evictOldestIdle(&address);
    if (connections_.size() >= total_)
        evictOldestIdle(nullptr);
}

bool ConnectionGate::evictOldestIdle(const std::string* address)
{
    auto oldest = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        const Waiting& w = it->second;
        // Busy connections are skipped so none is closed from under its request thread.
        if (w.busy || (address && w.connection->Address() != *address))
            continue;
        if (oldest == connections_.end() || w.since < oldest->second.since)
            oldest = it;
    }
    if (oldest == connections_.end())
        return false;
    forget(oldest->first);
    return true;
}

void ConnectionGate::watch(int fd)
{
    // Edge-triggered: a peek leaves the bytes where they are, so only new ones wake the gate.
    epoll_event e{};
    // EPOLLRDHUP also wakes the gate when the client closes its side.
    e.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    e.data.fd = fd;
    // A connection that cannot be watched is closed rather than left unwatched.
    if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &e) != 0)
        forget(fd);
}

void ConnectionGate::forget(int fd)
{
    const auto it = connections_.find(fd);
    if (it == connections_.end())
        return;
    // A busy connection was already removed from the epoll set when it was dispatched.
    if (!it->second.busy)
        ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, fd, nullptr);
    const auto held = perAddress_.find(it->second.connection->Address());
    // The entry is erased at zero so the map does not grow with every address ever seen.
    if (held != perAddress_.end() && --held->second == 0)
        perAddress_.erase(held);
    connections_.erase(it);
    // Any closed connection frees a descriptor, so accepting resumes if it was paused.
    pauseAccepting(false);
}

void ConnectionGate::pauseAccepting(bool paused)
{
    if (paused == acceptPaused_)
        return;
    acceptPaused_ = paused;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = listener_.Get();
    ::epoll_ctl(epoll_.Get(), paused ? EPOLL_CTL_DEL : EPOLL_CTL_ADD, listener_.Get(), &e);
}

void ConnectionGate::readable(int fd)
{
    const auto it = connections_.find(fd);
    // A descriptor may already be forgotten earlier in the same batch of events, or be busy.
    if (it == connections_.end() || it->second.busy)
        return;
    Waiting& w = it->second;
    if (!w.connection->HandshakeStep()) {
        if (w.connection->Failed())
            forget(fd);
        return;
    }
    switch (w.connection->PeekRequest(scratch_.data(), scratch_.size())) {
    case ClientConnection::Arrival::Closed: forget(fd); return;
    case ClientConnection::Arrival::Partial:
        // A kept connection that starts a request has the same short time to finish it.
        if (!w.sending) {
            w.sending = true;
            // Example: a kept connection with 25 s of keep-alive left that sends its first bytes
            // now must finish within 10 s.
            w.deadline = std::min(w.deadline, Clock::now() + kFirstRequestTime);
        }
        return;
    case ClientConnection::Arrival::Ready: break;
    }
    ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, fd, nullptr);
    w.busy = true;
    dispatch_(w.connection);
}

void ConnectionGate::takeReturned()
{
    std::vector<std::pair<std::shared_ptr<ClientConnection>, bool>> back;
    {
        std::lock_guard lock(returnedMutex_);
        // Swapped out under the lock and handled outside it, so Return on request threads is not
        // held up.
        back.swap(returned_);
    }
    const auto now = Clock::now();
    for (auto& [connection, keep] : back) {
        const int fd = connection->Fd();
        const auto it = connections_.find(fd);
        if (it == connections_.end())
            continue;
        if (!keep) {
            forget(fd);
            continue;
        }
        // A fresh Waiting clears busy and sending, sets the keep-alive deadline and makes it the
        // newest idle connection.
        it->second = Waiting{std::move(connection), now + kKeepAliveTime, now};
        watch(fd);
    }
}

void ConnectionGate::closeExpired()
{
    const auto now = Clock::now();
    // The loop runs on every event, so a sweep happens only once per interval.
    if (now - lastSweep_ < kSweepInterval)
        return;
    lastSweep_ = now;
    // Expired descriptors are collected first because forget erases from the map being walked.
    std::vector<int> expired;
    for (const auto& [fd, w] : connections_)
        if (!w.busy && w.deadline <= now)
            expired.push_back(fd);
    for (const int fd : expired)
        forget(fd);
}

} // namespace orva::web
