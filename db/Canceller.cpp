#include "db/Canceller.h"

#include <algorithm>
#include <chrono>
#include <libpq-fe.h>
#include <sys/socket.h>
#include <thread>

namespace vx {

void Canceller::Begin(std::uint64_t operation) {
    const std::lock_guard lock(mutex_);
    operation_ = operation;
    // A cancel may come before its operation has started: it stops before its first statement.
    requested_ = cancelledUpTo_ >= operation;
    abandoned_ = false;
}

void Canceller::End() {
    const std::lock_guard lock(mutex_);
    operation_ = 0;
}

void Canceller::Attach(pg_conn* conn) {
    const std::lock_guard lock(mutex_);
    cancel_.reset();
    socket_ = -1;
    // A request still on its way names the server process of the connection let go: it cannot
    // reach a statement of another, and nobody need wait for it any more.
    sent_ = {};
    if (!conn || PQstatus(conn) == CONNECTION_BAD)
        return;
    cancel_ = std::shared_ptr<pg_cancel>(PQgetCancel(conn), [](pg_cancel* cancel) {
        if (cancel)
            PQfreeCancel(cancel);
    });
    socket_ = PQsocket(conn);
}

void Canceller::Request(std::uint64_t operation) {
    const std::lock_guard lock(mutex_);
    cancelledUpTo_ = std::max(cancelledUpTo_, operation);
    if (operation_ == 0 || operation_ > operation || requested_)
        return;
    requested_ = true;
    if (!cancel_)
        return; // nothing runs on a connection: the operation stops before its next statement
    std::packaged_task<void()> send([cancel = cancel_] {
        char error[256];
        PQcancel(cancel.get(), error, sizeof error);
    });
    sent_ = send.get_future().share();
    // A server that takes the request and never answers would hold the thread: it is left behind
    // and ends with the program. Not a QThreadPool: a pool waits for its threads when it goes
    // (the global one at the program's end), and a request stuck on a stalled network would hold
    // the program's end for as long as the network stalls.
    std::thread(std::move(send)).detach();
}

void Canceller::Abandon(std::uint64_t operation) {
    const std::lock_guard lock(mutex_);
    if (operation_ == 0 || operation_ > operation || socket_ < 0)
        return;
    abandoned_ = true;
    // The call waiting on the socket sees its end at once; libpq then counts the connection lost.
    ::shutdown(socket_, SHUT_RDWR);
}

void Canceller::EndAll(std::uint64_t operation) {
    ending_ = true;
    Request(operation);
    Abandon(operation);
}

bool Canceller::Settle(double seconds) {
    std::shared_future<void> sent;
    {
        const std::lock_guard lock(mutex_);
        sent = sent_;
    }
    if (!sent.valid())
        return true;
    if (sent.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready)
        return false;
    const std::lock_guard lock(mutex_);
    sent_ = {};
    return true;
}

} // namespace vx
