// The libpq connection of the connection record: where it goes, opening it again when the server
// ended it, the cancel of what runs on it, and the server's clock, which the deadlines of writes
// are written in. What else must happen on every new connection before anything is sent (the
// end of a write given up, listening again) is hooked in by its owner.
#pragma once

#include "db/Canceller.h"
#include "db/Failure.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace vx {

// PQfinish and PQclear, each run exactly once by the owner of the handle.
struct ConnCloser {
    void operator()(pg_conn* conn) const noexcept;
};
struct ResultClearer {
    void operator()(pg_result* result) const noexcept;
};
using ConnHandle = std::unique_ptr<pg_conn, ConnCloser>;
using ResultHandle = std::unique_ptr<pg_result, ResultClearer>;

// Takes ownership of a result the moment libpq returns it.
inline ResultHandle OwnResult(pg_result* result) noexcept {
    return ResultHandle(result);
}

// How long a connection waits for the server before it gives up, in seconds, unless the user's
// own libpq settings (PGCONNECT_TIMEOUT, or connect_timeout in a service file) say otherwise.
inline constexpr char DefaultConnectTimeout[] = "10";

// The settings of a connection to dbName on host and port, keyword and value, as it is opened:
// empty texts leave a setting to libpq's defaults, as the user's environment and files give them.
// The program always speaks UTF-8 to the server, and over TCP a dead network is noticed.
std::vector<std::pair<std::string, std::string>>
ConnectionSettings(const std::string& host, const std::string& port, const char* dbName);

// A connection opened with settings (keyword and value), waited for, and owned at once; libpq's
// explanation lies with it when it failed.
ConnHandle ConnectWith(const std::vector<std::pair<std::string, std::string>>& settings);

// How long a statement waits for another user's lock before the server gives it up.
inline constexpr int LockWaitSeconds = 10;

// The moment after which a write changes nothing, on the server's clock, and when this machine
// may be sure it has passed there and no statement that began before it can still land.
struct WriteDeadline {
    double server = 0; // seconds since 1970, on the server's clock
    double passed = 0; // this machine's steady clock (sql::Now) once it has surely passed
    // The parameter the statements compare with the server's clock.
    std::string Text() const;
    // The hour, minute and second, for the user.
    std::string TimeOfDay() const;
};

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Where every connection goes: the host and port the options file gave (empty texts leave
    // them to libpq's defaults).
    void SetServer(const std::string& host, const std::string& port);
    // SetServer ran: the reconnections know where to go.
    bool Known() const { return known_; }

    // Closes the connection and opens one to dbName; false when it fails, the reason then lying
    // with the connection. A quick one waits a few seconds at most.
    bool Open(const char* dbName, bool quick = false);
    void Close();
    // Hands the open connection over, none being open afterwards.
    ConnHandle Release();
    // Closes the connection; the next Revive opens one to dbName.
    void Aim(const char* dbName);
    // A connection the server ended while it was idle (a restart, say) is known to be lost only
    // once its socket is read: looks, and opens a new one to the same database (dbName when none
    // was opened yet) when it is gone. False when none could be opened.
    bool Revive(const char* dbName);
    // No connection, or one known to be lost.
    bool Lost() const;
    pg_conn* get() const { return conn_.get(); }
    // The database of the connection now open, or last opened; nullptr before the first.
    const char* Database() const { return database_; }
    // Connections opened so far.
    std::uint64_t Opened() const { return opened_; }
    // The server process of the connection opened last (libpq forgets it once it is lost).
    int ServerProcess() const { return serverProcess_; }
    // The failure of what, a connection that failed to open: libpq's explanation, and the cause
    // where it is a well-known one.
    Failure OpenFailure(const char* what) const;

    Canceller& Cancelling() { return canceller_; }
    const Canceller& Cancelling() const { return canceller_; }
    // Starts an operation that Cancelling() requests may name. Before it, a lost connection is
    // closed, and so is one whose earlier cancel request has not reached the server within a few
    // seconds, so that it cannot cancel a later statement: the next statement opens a new one.
    void Begin(std::uint64_t operation);
    void End() { canceller_.End(); }

    // Runs on every connection opened, before anything else is sent on it, in the order added.
    void OnOpen(std::function<void(pg_conn*)> hook) { hooks_.push_back(std::move(hook)); }

    // A write's deadline seconds from now.
    WriteDeadline Deadline(double seconds) const;

private:
    void LearnClock();

    ConnHandle conn_;
    Canceller canceller_;
    bool known_ = false;
    std::string host_;
    std::string port_;
    const char* database_ = nullptr;
    std::uint64_t opened_ = 0;
    int serverProcess_ = 0;
    std::vector<std::function<void(pg_conn*)>> hooks_;
    // The server's clock less this machine's steady one, and how far off that may be.
    bool clockKnown_ = false;
    double clockOffset_ = 0;
    double clockUncertainty_ = 0;
};

} // namespace vx
