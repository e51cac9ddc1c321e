// Lets another thread stop what the connection is doing: ask the server to cancel the running
// statement, or, when the server does not answer that, shut the connection's socket so that the
// waiting call returns at once. Operations are numbered in the order they start; a request names
// the latest it means, and reaches that one and any earlier one still running.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>

struct pg_conn;
struct pg_cancel;

namespace vx {

class Canceller {
public:
    Canceller() = default;
    Canceller(const Canceller&) = delete;
    Canceller& operator=(const Canceller&) = delete;

    // Sends the server a cancel request for the statement running now. The request opens a
    // connection of its own and may wait on the network, so it goes out on a thread of its own.
    void Request(std::uint64_t operation);
    // Shuts the socket down: the statement's outcome will not be known.
    void Abandon(std::uint64_t operation);
    // The program ends: what runs is abandoned, and nothing waits for a server that does not
    // answer, not even to learn what became of a write.
    void EndAll(std::uint64_t operation);

    bool Requested() const { return requested_; }
    bool Abandoned() const { return abandoned_; }
    bool Ending() const { return ending_; }

private:
    friend class Connection;
    // The operation now running, and its end, from the thread that runs it.
    void Begin(std::uint64_t operation);
    void End();
    // The connection now open (nullptr for none), from the thread that runs the operations.
    void Attach(pg_conn* conn);
    // Waits up to seconds for the last cancel request to have reached the server; false when it
    // has not, and a late one might yet cancel the next statement.
    bool Settle(double seconds);

    std::mutex mutex_;
    std::shared_ptr<pg_cancel> cancel_; // for the connection now open
    int socket_ = -1;
    std::uint64_t operation_ = 0;
    std::uint64_t cancelledUpTo_ = 0; // operations up to this one are to stop
    std::shared_future<void> sent_;   // the last request, until it has gone out
    std::atomic<bool> requested_ = false;
    std::atomic<bool> abandoned_ = false;
    std::atomic<bool> ending_ = false;
};

} // namespace vx
