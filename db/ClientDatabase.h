// The PostgreSQL side of the program: the connection record that every database operation works
// through, the connection, the client rows and the database's own creation and deletion. Every
// call blocks until the server has answered; the session (DatabaseSession) makes them on a thread
// of its own. An operation returns what it has to say, the failure texts in the order they arose,
// as facts (db/Failure.h): the fixed English text of what failed, libpq's explanation and what the
// program found out; it phrases nothing, shows nothing and ends nothing. What it
// needs comes in as arguments and what it brings goes back as its result: it knows no window.
// libpq's own header stays out of this one.
#pragma once

#include "core/ClientRows.h"
#include "core/SortOrder.h"
#include "db/ChangeChannel.h"
#include "db/ClientData.h"
#include "db/ClientReader.h"
#include "db/Connection.h"
#include "db/GivenUpWrites.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace vx {

// Which of name, phone and address a write guards.
using Guarded = std::array<bool, 3>;

// What creating the database and table brought.
struct CreateResult {
    bool created = false; // DBState became 1
    ReadResult rows;      // the rows of the new table, read once it exists
};

// What dropping the database and table did.
struct DropResult {
    bool sent = false;      // the statements went out: DBState became 0
    bool untouched = false; // cancelled before the table was dropped: nothing changed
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
    const char* DBName() const { return dbName_; }
    std::int32_t DBState() const { return dbState_; }
    // Columns of the last read's result.
    std::int32_t FieldCount() const { return reader_.FieldCount(); }

    // The state the layout file keeps, handed in once at start.
    void RestoreState(std::int32_t dbState) { dbState_ = dbState; }

    // Opens the connection to host and port (empty texts leave them to libpq's defaults): to the
    // program's database when DBState is 1, to "template1" otherwise; with DBState 0 and the
    // database there with its table, to it, DBState becoming 1. On failure, failure says why.
    // The later operations reconnect to the same host and port.
    bool Connect(const std::string& host, const std::string& port, Failure& failure);
    // Closes the connection, when one is open.
    void Disconnect();

    // Reads every client in order (ClientReader::Read), unless a cancel came first. With a sink,
    // the rows so far go to it as they come (RowSink), for the grid to show while the rest comes.
    ReadResult ReadClients(SortOrder order, Report& report, const RowSink& sink = {});
    // Deletes and updates change the client only while it still holds before, the texts this copy
    // knew: otherwise nothing changes, the result is Conflict and current (when given) holds the
    // server's texts now; NoRow when the client is gone. An update writes only the fields whose
    // new text differs from before, and only those are guarded: a field the user left as it was
    // keeps what the server holds, byte for byte, whoever changed it meanwhile; after it, current
    // holds the client's texts as stored. Every write carries a deadline (WriteSeconds) that the
    // server checks on its own clock: one that reaches it later changes nothing (Late).
    Change DeleteClient(const std::string& id, const ClientFields& before, Report& report,
                        ClientFields* current = nullptr);
    Change UpdateClient(const std::string& name, const std::string& phone,
                        const std::string& address, const std::string& id,
                        const ClientFields& before, Report& report,
                        ClientFields* current = nullptr);
    // id becomes the new row's Id, or an empty text when the insertion failed.
    Change InsertClient(const std::string& name, const std::string& phone,
                        const std::string& address, std::string& id, Report& report);

    // Puts a deleted client back under its own Id, or where another client holds it now under a
    // new one (Taken: newId, said in a text of its own). Where it cannot, the failure text ends
    // with a line saying why.
    Change RestoreClient(const std::string& name, const std::string& phone,
                         const std::string& address, const std::string& id, std::string& newId,
                         Report& report);

    // Several clients at once, each in one statement, each client guarded as DeleteClient guards
    // it (befores[i] the texts of ids[i]). each gets how every client ended: Done, Conflict
    // (current[i] then holds the server's texts), NoRow, or for all of them Failed or Cancelled.
    // The result is Done when every client went, Conflict when one stayed with another user's
    // texts, NoRow when one was gone already; the clients that stayed or were gone are said in
    // one failure text.
    Change DeleteClients(const std::vector<std::string>& ids,
                         const std::vector<ClientFields>& befores, Report& report,
                         std::vector<Change>& each, std::vector<ClientFields>& current);
    // Puts deleted clients back (texts[i] those of ids[i]): each gets Done, back under its own Id,
    // or Taken, back under newIds[i] since another client holds its own now (said in one text);
    // or for all of them Late, Failed or Cancelled. The result is Done when all came back under
    // their own Ids, Taken when one came back under a new one.
    Change RestoreClients(const std::vector<std::string>& ids,
                          const std::vector<ClientFields>& texts, Report& report,
                          std::vector<Change>& each, std::vector<std::string>& newIds);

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
    // The announcements that have arrived, without waiting (ChangeChannel::Take).
    std::vector<Announcement> TakeAnnouncements() { return channel_.Take(); }
    // Waits up to ms for something to read on the connection or for Wake() (ChangeChannel::Wait).
    bool WaitForAnnouncements(int ms) { return channel_.Wait(ms); }
    // Ends a WaitForAnnouncements early; from any thread.
    void Wake() { channel_.Wake(); }
    // Between operations: listens as Listen does, reopening a lost connection quietly (a failure
    // is not reported; the next operation says what it meets). False while none can be had.
    bool ListenQuietly() { return channel_.ListenQuietly(dbName_); }
    // The listening between operations (ChangeChannel::Hear); a drop or a create the server showed
    // sets DBState, and the next connection goes where it says.
    void Hear(const std::atomic<bool>& stop, std::vector<std::string> ids, bool waitFirst,
              Heard& heard);
    // Connections opened so far: once it grows, announcements may have been missed, and the
    // table is to be read again.
    std::uint64_t Connections() const { return connection_.Opened(); }
    // The clients with these Ids, in one statement; nothing when it failed.
    std::optional<Fetched> FetchClients(const std::vector<std::string>& ids, Report& report);

    // Stops the running statement from another thread.
    Canceller& Cancelling() { return connection_.Cancelling(); }
    const Canceller& Cancelling() const { return connection_.Cancelling(); }
    // Starts an operation that Cancelling() requests may name (Connection::Begin).
    void Begin(std::uint64_t operation) { connection_.Begin(operation); }
    void End() { connection_.End(); }
    // Counts the rows a read has received so far, for whoever shows the progress.
    void CountRowsIn(std::atomic<std::int64_t>* counter) { reader_.CountRowsIn(counter); }

    // The open connection, for the tests' look at it; nullptr when none is open.
    pg_conn* Connection() const { return connection_.get(); }
    // No connection, or one known to be lost.
    bool Lost() const { return connection_.Lost(); }
    // The server process of the open connection; 0 without one.
    int ServerProcess() const;
    // Results of this record's statements not yet released; 0 between operations.
    long LiveResults() const { return liveResults_; }

    // How long a read waits for a restarting server.
    static constexpr double RestartWaitSeconds = ClientReader::RestartWaitSeconds;
    // How long after it is sent a write may still change the table: one the server cannot carry
    // out by then (held up by another user's lock, or by a stalled network on its way) changes
    // nothing, and a write given up is known never to land once it has passed.
    static constexpr double WriteSeconds = 15.0;
    // Another deadline, for the tests.
    void SetWriteSeconds(double seconds) { writeSeconds_ = seconds; }

private:
    friend class StatementResult;
    // How a statement of the create or the drop ended: Exists for the failure it tolerates.
    enum class StatementEnd { Done, Failed, Cancelled, Exists };

    bool Usable(const char* failure, Report& report);
    void SayLateNews(Report& report);
    bool StopRequested(Report& report) const;
    std::optional<Change> NotStarted(const char* failure, Report& report);
    // The write now starting: its deadline, and what to find out if its connection is given up.
    WriteDeadline StartWrite();
    // A write that failed with its connection given up or lost: what became of it, added to the
    // report's last text.
    void NoteUnknown(UnknownWrite write, Report& report);
    // A write the server did not carry out before its deadline: of the client id, when named.
    Finding TooLate(const std::string& id = {}) const;
    bool WriteLost() const;
    Change GuardedChange(pg_result* sent, const char* failure, const std::string& id,
                         const ClientFields& before, const Guarded& guarded, ClientFields* current,
                         Report& report);
    Change PutBack(const std::vector<std::string>& ids, const std::vector<ClientFields>& texts,
                   const WriteDeadline& deadline, Report& report, std::vector<Change>& each,
                   std::vector<std::string>& newIds);
    Change GroupStatement(pg_result* sent, const char* failure, std::vector<std::string>& done,
                          Report& report);
    bool Announce(pg_conn* conn, char what);
    bool WaitForOthersToLeave(const char* dbName, double seconds);
    std::int32_t StateOnServer(bool tableGone);
    StatementEnd Execute(const char* sql, const char* failure, Report& report,
                         std::string_view tolerated = {});
    StatementEnd Send(const char* sql, const char* failure, Report& report,
                      std::string_view tolerated = {});
    ReadResult ReadRows(SortOrder order, Report& report, const RowSink& sink = {});
    StatementEnd Finishing(const char* sql, const char* failure, Report& report,
                           std::string_view tolerated = {});
    pg_result* ExecuteWithTexts(const char* sql,
                                std::initializer_list<const std::string*> values) const;

    const char* dbName_ = nullptr;
    std::int32_t dbState_ = DBNotCreated;
    class Connection connection_; // the connection, its cancel, the server's clock
    GivenUpWrites givenUp_{connection_};
    ChangeChannel channel_{connection_};
    ClientReader reader_{connection_};
    ResultHandle lastResult_; // live only inside the operation that executed it
    long liveResults_ = 0;
    std::string lastState_;   // the server's code of the last statement's failure
    std::string lastMessage_; // and its explanation, of one Send tolerated
    double writeSeconds_ = WriteSeconds;
    bool writeAnswered_ = false; // the last guarded write's own statement was answered
};

} // namespace vx
