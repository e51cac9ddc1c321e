// The PostgreSQL side of the program: the connection record that every database operation works
// through, the connection, the client rows and the database's own creation and deletion. Every
// call blocks until the server has answered; the session (DatabaseSession) makes them on a thread
// of its own. An operation returns what it has to say, the failure texts in the order they arose,
// as a fixed English text and libpq's explanation; it shows nothing and ends nothing. What it
// needs comes in as arguments and what it brings goes back as its result: it knows no window.
// libpq's own header stays out of this one.
#pragma once

#include "core/ClientRows.h"
#include "core/SortOrder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;
struct pg_cancel;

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

inline constexpr char TemplateDBName[] = "template1";
inline constexpr char ClientsDBName[] = "db_company_management";

// DBState values the program itself stores. A layout file can bring any other number.
inline constexpr std::int32_t DBNotCreated = 0;
inline constexpr std::int32_t DBCreated = 1;

// The ORDER BY column of a read.
const char* SortColumn(SortOrder order);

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

// What an operation has to say.
struct Report {
    // The failure texts, each for a box of its own, in the order they arose.
    std::vector<std::string> Messages;
    // The operation stopped at the user's request: the statement was cancelled, or nothing more
    // was sent. A cancel the user asked for needs no box.
    bool Cancelled = false;
};

// How a statement that changes one client ended.
enum class Change {
    Done,
    Failed,    // the server refused it, or the connection was lost: nothing changed, or unknown
    NoRow,     // it reached no row: the client is no longer in the table
    Cancelled, // the server cancelled it: nothing changed
    Taken,     // a client put back: another client holds its Id now
    Conflict,  // another user changed the client's texts since this copy saw them: nothing changed
};

// Name, phone and address of a client, as the grid shows them (a NULL of the table as an empty
// text).
using ClientFields = std::array<std::string, 3>;

// The channel on which every copy of the program announces its changes of tb_clients to the
// others connected to the same database, and listens for theirs.
inline constexpr char ChangesChannel[] = "tb_clients";

// What another copy announced: a client added (or put back), changed or deleted, with its Id;
// or the table and database created, or about to be dropped.
struct Announcement {
    enum Kind : char {
        Added = 'I',
        Changed = 'U',
        Deleted = 'D',
        Created = 'C',
        Dropping = 'X',
    };
    Kind What = Changed;
    std::string Id; // digits; empty for Created and Dropping
};

// Clients fetched by Id: those the table holds, with their texts, and the Ids it no longer holds.
struct Fetched {
    ClientRows Rows;
    std::vector<std::string> Gone;
};

// What a read brings: the table's rows, or nothing when it failed or was cancelled.
using ReadResult = std::optional<ClientRows>;

// What creating the database and table brought.
struct CreateResult {
    bool Created = false; // DBState became 1
    ReadResult Rows;      // the rows of the new table, read once it exists
};

// What dropping the database and table did.
struct DropResult {
    bool Sent = false;      // the statements went out: DBState became 0
    bool Untouched = false; // cancelled before the table was dropped: nothing changed
};

// Lets another thread stop what the connection is doing: ask the server to cancel the running
// statement, or, when the server does not answer that, shut the connection's socket so that the
// waiting call returns at once. Operations are numbered in the order they start; a request names
// the latest it means, and reaches that one and any earlier one still running.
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

    bool Requested() const { return requested_; }
    bool Abandoned() const { return abandoned_; }

private:
    friend class ClientDatabase;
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
};

// The connection record: the connection, the result of the statement being executed and the
// state of the program's database. The program has one, for the whole run, used by one thread at
// a time.
class ClientDatabase {
public:
    ClientDatabase();
    ~ClientDatabase();
    ClientDatabase(const ClientDatabase&) = delete;
    ClientDatabase& operator=(const ClientDatabase&) = delete;

    // The database of the next connection Connect or the drop opens.
    const char* DBName() const { return DBName_; }
    std::int32_t DBState() const { return DBState_; }
    // Columns of the last read's result.
    std::int32_t FieldCount() const { return FieldCount_; }

    // The state the layout file keeps, handed in once at start.
    void RestoreState(std::int32_t dbState) { DBState_ = dbState; }

    // Opens the connection to host and port (empty texts leave them to libpq's defaults): to the
    // program's database when DBState is 1, to "template1" otherwise. On failure, failure holds
    // the text to show. The later operations reconnect to the same host and port.
    bool Connect(const std::string& host, const std::string& port, std::string& failure);
    // Closes the connection, when one is open.
    void Disconnect();

    // Reads every client in order. The rows stream from the server into a new store; a failure at
    // any point brings nothing. A read whose connection was lost, or that the server refused while
    // restarting (shutting down, starting up, in recovery), is made again on a new connection,
    // backing off, for about RestartWaitSeconds from the first failure; a cancel stops the wait.
    ReadResult ReadClients(SortOrder order, Report& report);
    // Deletes and updates change the client only while it still holds before, the texts this copy
    // knew: otherwise nothing changes, the result is Conflict and current (when given) holds the
    // server's texts now; NoRow when the client is gone.
    Change DeleteClient(const std::string& id, const ClientFields& before, Report& report,
                        ClientFields* current = nullptr);
    Change UpdateClient(const std::string& name, const std::string& phone,
                        const std::string& address, const std::string& id,
                        const ClientFields& before, Report& report,
                        ClientFields* current = nullptr);
    // id becomes the new row's Id, or an empty text when the insertion failed.
    Change InsertClient(const std::string& name, const std::string& phone,
                        const std::string& address, std::string& id, Report& report);

    // Puts a deleted client back under its own Id. Where it cannot, the failure text ends with a
    // line saying why: the Id is another client's now (Taken), or the connection is gone.
    Change RestoreClient(const std::string& name, const std::string& phone,
                         const std::string& address, const std::string& id, Report& report);

    // Several clients at once, each in one statement, each client guarded as DeleteClient guards
    // it (befores[i] the texts of ids[i]). each gets how every client ended: Done, Conflict
    // (current[i] then holds the server's texts), NoRow, or for all of them Failed or Cancelled.
    // The result is Done when every client went, Conflict when one stayed with another user's
    // texts, NoRow when one was gone already; the clients that stayed or were gone are said in
    // one failure text.
    Change DeleteClients(const std::vector<std::string>& ids,
                         const std::vector<ClientFields>& befores, Report& report,
                         std::vector<Change>& each, std::vector<ClientFields>& current);
    // Puts deleted clients back under their own Ids (texts[i] those of ids[i]): each gets Done,
    // Taken for a client whose Id another client holds now (said in one failure text), or for all
    // of them Failed or Cancelled. The result is Done when all came back, Taken when one could not.
    Change RestoreClients(const std::vector<std::string>& ids,
                          const std::vector<ClientFields>& texts, Report& report,
                          std::vector<Change>& each);

    // Creates the database and its table with the sample row, then reads the table. A database
    // found there already is finished: its table made, or taken as it is with its rows. Once the
    // database exists a cancel no longer stops the create. The copies without the database hear
    // of it.
    CreateResult CreateDatabaseAndTable(SortOrder order, Report& report);
    // Tells the other copies on the database that it goes, waits a few seconds for them to close
    // their connections, drops the table and then the database from "template1", ending the
    // sessions still on it as a last resort. DBState then follows the server: 0 unless the
    // database is still there with its table. Without a connection nothing can be sent: the
    // operation says so and DBState stays.
    DropResult DropDatabaseAndTable(Report& report);

    // Listens for the other copies' announcements on this connection and on every one opened
    // after it (a reconnection, the create's and the drop's). False, with the failure reported,
    // when the connection cannot be had now; a later connection still listens.
    bool Listen(Report& report);
    // The announcements that have arrived, without waiting; this connection's own are left out.
    // Between operations only: it reads the connection.
    std::vector<Announcement> TakeAnnouncements();
    // Waits up to ms for something to read on the connection (an announcement, or the server
    // ending the connection) or for Wake(); true when the connection has something to read. Made
    // by the thread that runs the operations while it has none to run.
    bool WaitForAnnouncements(int ms);
    // Ends a WaitForAnnouncements early; from any thread.
    void Wake();
    // Between operations: listens as Listen does, reopening a lost connection quietly (a failure
    // is not reported; the next operation says what it meets). False while none can be had.
    bool ListenQuietly();
    // Connections opened so far: once it grows, announcements may have been missed, and the
    // table is to be read again.
    std::uint64_t Connections() const { return connections_; }
    // Another copy drops the database: the connection to it closes at once, so that the drop need
    // not wait, DBState becomes 0, and the next connection goes to "template1", where the copies
    // without the database hear of the next create.
    void LeaveDropped();
    // Another copy created the database and its table: DBState becomes 1, and the connection
    // moves to the new database.
    void JoinCreated();
    // The clients with these Ids, in one statement; nothing when it failed.
    std::optional<Fetched> FetchClients(const std::vector<std::string>& ids, Report& report);

    // Stops the running statement from another thread.
    Canceller& Cancelling() { return canceller_; }
    // Starts an operation that Cancelling() requests may name. Before it, a cancel request of an
    // earlier operation that has not reached the server within a few seconds has its connection
    // closed, so that it cannot cancel a later statement: the next statement opens a new one.
    void Begin(std::uint64_t operation);
    void End() { canceller_.End(); }
    // Counts the rows a read has received so far, for whoever shows the progress.
    void CountRowsIn(std::atomic<std::int64_t>* counter) { rowsReceived_ = counter; }

    // The open connection, for the tests' look at it; nullptr when none is open.
    pg_conn* Connection() const { return Conn.get(); }
    // Results of this record's statements not yet released; 0 between operations.
    long LiveResults() const { return liveResults_; }

    // How long a read waits for a restarting server.
    static constexpr double RestartWaitSeconds = 10.0;

private:
    friend class StatementResult;
    enum class Outcome { Done, Failed, Cancelled, Exists };

    // A write whose connection was given up with its outcome unknown: its server process is ended
    // before the next connection sends anything, and the table tells what became of the write.
    struct GivenUp {
        int process = 0;
        char what = 0; // Announcement's kind: Added, Changed, Deleted; 'R' for a client put back;
                       // for several clients, SeveralDeleted or SeveralRestored
        std::string id;
        std::vector<std::string> ids; // of several clients
        ClientFields texts;           // what the write meant to store
        ClientFields before;          // an update's and a delete's starting texts
        bool ended = false; // the server was told to end the process (it may still be stopped)
        bool gone = false;  // and the process has gone
    };

    bool Revive();
    bool Usable(const char* failure, Report& report);
    bool StopRequested(Report& report) const;
    std::optional<Change> NotStarted(const char* failure, Report& report);
    bool OpenConnection(const char* dbName, bool quick = false);
    void EndGivenUp();
    void NoteGivenUp(char what, const std::string& id, const ClientFields& texts,
                     const ClientFields& before, Report& report,
                     const std::vector<std::string>& ids = {});
    std::string GivenUpFate();
    std::string GroupFate(const std::string& never);
    static constexpr char SeveralDeleted = 'S';
    static constexpr char SeveralRestored = 'P';
    bool LookUp(const std::string& id, ClientFields& texts);
    Change GuardedChange(pg_result* sent, const char* failure, const std::string& id,
                         ClientFields* current, Report& report);
    Change GroupStatement(pg_result* sent, const char* failure, std::vector<std::string>& done,
                          Report& report);
    bool Announce(pg_conn* conn, char what);
    bool WaitForOthersToLeave(const char* dbName, double seconds);
    std::int32_t StateOnServer(bool tableGone);
    std::string OpenFailure() const;
    void CloseConnection();
    Outcome Execute(const char* sql, const char* failure, Report& report,
                    std::string_view tolerated = {});
    Outcome Send(const char* sql, const char* failure, Report& report,
                 std::string_view tolerated = {});
    ReadResult ReadRows(SortOrder order, Report& report);
    Outcome Finishing(const char* sql, const char* failure, Report& report,
                      std::string_view tolerated = {});
    pg_result* ExecuteWithTexts(const char* sql,
                                std::initializer_list<const std::string*> values) const;
    Change RowChange(pg_result* sent, const char* failure, const std::string& id, Report& report);
    ReadResult ReadOnce(SortOrder order, std::string& failure, std::string& state, bool& cancelled);
    bool BackOff(double& delay, double deadline);

    const char* DBName_ = nullptr;
    std::int32_t DBState_ = DBNotCreated;
    std::int32_t FieldCount_ = 0;
    bool settingsKnown_ = false; // Connect ran: the reconnections know where to go
    std::string hostName_;
    std::string hostPort_;
    const char* connectedTo_ = nullptr; // the database of the connection now open, or last opened
    ConnHandle Conn;                    // the open connection, or none
    ResultHandle LastResult;            // live only inside the operation that executed it
    long liveResults_ = 0;
    Canceller canceller_;
    std::atomic<std::int64_t>* rowsReceived_ = nullptr;
    std::string lastState_; // the server's code of Execute's last failure
    bool listening_ = false;
    std::uint64_t connections_ = 0;
    int serverProcess_ = 0; // of the connection opened last
    std::optional<GivenUp> givenUp_;
    std::string lateNews_; // what became of a write given up, for the next operation to say
    int wake_ = -1;        // an eventfd that ends WaitForAnnouncements
};

} // namespace vx
