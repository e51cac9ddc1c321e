#include "tests/support/StallingProxy.h"

#include <QtGlobal>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vx::test {

namespace {

// More connections than any test opens at once; those beyond are closed as soon as taken.
constexpr std::size_t MaxLinks = 64;

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Bytes read from one side and not yet written to the other: one read's worth at most, so that
// a side that does not read holds back the other side in the kernel's buffers, not here.
struct Pending {
    char bytes[16384];
    std::size_t begin = 0, end = 0;
    bool ended = false; // the side read from has closed its writing half
    bool shut = false;  // and the other side has been told so

    bool Empty() const { return begin == end; }
};

// Reads into pending from `from` when it is empty, then writes what it holds to `to`. False when a
// side failed: the connection is then closed whole.
bool Carry(int from, int to, Pending& pending, bool readable) {
    if (readable && pending.Empty() && !pending.ended) {
        const ssize_t got = ::recv(from, pending.bytes, sizeof pending.bytes, 0);
        if (got > 0) {
            pending.begin = 0;
            pending.end = static_cast<std::size_t>(got);
        } else if (got == 0) {
            pending.ended = true;
        } else if (errno != EAGAIN && errno != EINTR) {
            return false;
        }
    }
    while (!pending.Empty()) {
        const ssize_t sent =
            ::send(to, pending.bytes + pending.begin, pending.end - pending.begin, MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN || errno == EINTR;
        pending.begin += static_cast<std::size_t>(sent);
    }
    if (pending.ended && !pending.shut) {
        ::shutdown(to, SHUT_WR); // the other side sees the end after the last byte
        pending.shut = true;
    }
    return true;
}

// What to wait for on one side: its bytes when there is room for them, room for the other side's
// bytes when some are pending.
short Events(const Pending& fromIt, const Pending& toIt) {
    short events = 0;
    if (fromIt.Empty() && !fromIt.ended)
        events |= POLLIN;
    if (!toIt.Empty())
        events |= POLLOUT;
    return events;
}

} // namespace

// One connection: the client's TCP socket and, once carried on, the server's Unix socket.
struct StallingProxy::Link {
    int client = -1;
    int server = -1; // -1 while held: taken during a stall
    Pending up;      // client to server
    Pending down;    // server to client

    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() { Close(); }
    void Close() {
        CloseFd(client);
        CloseFd(server);
    }
};

std::string StallingProxy::TestServerSocket() {
    const char* host = std::getenv("PGHOST");
    const char* port = std::getenv("PGPORT");
    return std::string(host && *host ? host : "/var/run/postgresql") + "/.s.PGSQL." +
           (port && *port ? port : "5432");
}

StallingProxy::StallingProxy(std::string socketPath) : socketPath_(std::move(socketPath)) {
    if (socketPath_.size() >= sizeof sockaddr_un::sun_path)
        qFatal("the stalling proxy cannot reach %s: the path is too long", socketPath_.c_str());
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        qFatal("the stalling proxy cannot listen on the loopback address: %s",
               std::strerror(errno));
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

StallingProxy::~StallingProxy() {
    Order([](StallingProxy& proxy) { proxy.stopping_ = true; });
    thread_.join();
    CloseFd(listener_);
    CloseFd(wake_[0]);
    CloseFd(wake_[1]);
}

void StallingProxy::Stall() {
    Order([](StallingProxy& proxy) { proxy.stalled_ = true; });
}

void StallingProxy::Resume() {
    Order([](StallingProxy& proxy) { proxy.stalled_ = false; });
}

void StallingProxy::Cut() {
    Order([](StallingProxy& proxy) { ++proxy.cuts_; });
}

// Synchronous, so that a test's next statement meets the state it ordered: the thread takes the
// order between two rounds of forwarding, and forwards nothing in between.
template <typename Set> void StallingProxy::Order(Set set) {
    std::unique_lock lock(mutex_);
    set(*this);
    const std::uint64_t mine = ++ordered_;
    const char byte = 0;
    if (::write(wake_[1], &byte, 1) < 0 && errno != EAGAIN) // EAGAIN: a wake-up is pending
        qFatal("cannot wake the stalling proxy: %s", std::strerror(errno));
    done_.wait(lock, [&] { return taken_ >= mine; });
}

void StallingProxy::Run() {
    std::vector<std::unique_ptr<Link>> links;
    bool stalled = false;
    std::uint64_t cuts = 0;
    std::vector<pollfd> waits;
    for (;;) {
        if (!stalled) {
            // Connections taken while stalled, or just now, are carried on to the server; one it
            // refuses is closed, as it would close.
            std::erase_if(links, [this](const std::unique_ptr<Link>& link) {
                return link->server < 0 && !ConnectOnward(*link);
            });
        }
        // The wake-up pipe and the listener first, then each link's two sides; none while
        // stalled, so that nothing is read or written.
        waits.assign({{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}});
        for (const auto& link : links) {
            const bool carried = !stalled && link->server >= 0;
            const short client = carried ? Events(link->up, link->down) : 0;
            const short server = carried ? Events(link->down, link->up) : 0;
            // A side with nothing to wait for is left out: poll would report its hang-up at once,
            // again and again.
            waits.push_back({client ? link->client : -1, client, 0});
            waits.push_back({server ? link->server : -1, server, 0});
        }
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            qFatal("the stalling proxy cannot wait: %s", std::strerror(errno));
        }
        if (waits[0].revents) {
            char drained[64];
            while (::read(wake_[0], drained, sizeof drained) > 0) {
            }
            std::lock_guard lock(mutex_);
            stalled = stalled_;
            if (cuts != cuts_ || stopping_)
                links.clear(); // closes both sides of each
            cuts = cuts_;
            const bool stopping = stopping_;
            taken_ = ordered_;
            done_.notify_all();
            if (stopping)
                return;
            continue; // what poll saw may be of links closed now, or forwarding stalled
        }
        if (!stalled) {
            const short anything = POLLIN | POLLHUP | POLLERR;
            for (std::size_t i = 0; i < links.size(); ++i) {
                Link& link = *links[i];
                const short client = waits[2 + 2 * i].revents;
                const short server = waits[3 + 2 * i].revents;
                if (!Carry(link.client, link.server, link.up, client & anything) ||
                    !Carry(link.server, link.client, link.down, server & anything) ||
                    (link.up.shut && link.down.shut))
                    link.Close();
            }
            std::erase_if(links,
                          [](const std::unique_ptr<Link>& link) { return link->client < 0; });
        }
        if (waits[1].revents) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0 && links.size() < MaxLinks) {
                const int on = 1; // small messages go at once, as libpq's own socket sends them
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                links.push_back(std::make_unique<Link>());
                links.back()->client = client;
            } else if (client >= 0) {
                ::close(client);
            }
        }
    }
}

bool StallingProxy::ConnectOnward(Link& link) const {
    link.server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath_.copy(address.sun_path, sizeof address.sun_path - 1);
    // A Unix socket connects at once, or fails: EAGAIN only when the server's backlog is full.
    return link.server >= 0 &&
           ::connect(link.server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

} // namespace vx::test
