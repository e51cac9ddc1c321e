// A network between libpq and the test server that can stop forwarding without closing anything,
// as a link does whose packets are lost: the test server listens on a Unix socket only, so the
// proxy gives it a TCP address on the loopback and carries every connection there to the socket.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vx::test {

class StallingProxy {
public:
    // Listens on 127.0.0.1 at a port the system gives and forwards each connection there to the
    // PostgreSQL socket at socketPath, both ways, on a thread of its own until destroyed.
    explicit StallingProxy(std::string socketPath = TestServerSocket());
    // Stops the thread and closes every socket.
    ~StallingProxy();
    StallingProxy(const StallingProxy&) = delete;
    StallingProxy& operator=(const StallingProxy&) = delete;

    int port() const { return port_; }

    // From the return on, nothing is read from either side of any connection nor written to it:
    // the bytes wait in the kernel's buffers, and a statement sent meanwhile reaches the server
    // only after Resume(). Connections made meanwhile are taken but not carried on to the server.
    void Stall();
    // Forwarding goes on: what waited is delivered, and the connections made meanwhile reach the
    // server.
    void Resume();
    // Closes every connection, both sides, at once; the proxy goes on listening.
    void Cut();

    // The test server's socket as libpq's defaults name it: $PGHOST/.s.PGSQL.$PGPORT, PGHOST a
    // socket folder (/var/run/postgresql and 5432 when unset).
    static std::string TestServerSocket();

private:
    struct Link;
    void Run();
    // Connects link to the server's socket; false when it cannot.
    bool ConnectOnward(Link& link) const;
    // Makes the thread take the state that set() leaves, and waits until it has.
    template <typename Set> void Order(Set set);

    const std::string socketPath_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1}; // a byte written to wake_[1] ends the thread's wait

    std::mutex mutex_; // guards what the test thread orders and the thread's answer
    std::condition_variable done_;
    bool stalled_ = false;
    bool stopping_ = false;
    std::uint64_t cuts_ = 0;    // Cut() calls so far
    std::uint64_t ordered_ = 0; // orders given so far
    std::uint64_t taken_ = 0;   // orders the thread has carried out

    std::thread thread_;
};

} // namespace vx::test
