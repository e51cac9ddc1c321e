// The PostgreSQL side of the program: the connection record that every database operation works
// through, the connection, the client rows and the database's own creation and deletion. Failures
// are shown in the message box as a fixed English text and libpq's explanation; nothing is raised.
// What an operation needs comes in as arguments and what it brings goes back as its result: it
// knows no window. libpq's own header stays out of this one.
#pragma once

#include "core/ClientRows.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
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

inline constexpr char TemplateDBName[] = "template1";
inline constexpr char ClientsDBName[] = "db_company_management";

// DBState values the program itself stores. A layout file can bring any other number.
inline constexpr std::int32_t DBNotCreated = 0;
inline constexpr std::int32_t DBCreated = 1;

// The ORDER BY column for each item of the sort list; any other index orders by the first.
inline constexpr std::array<const char*, 3> SortColumns = {"vcName", "vcPhone", "vcAddress"};

// How long a connection waits for the server before it gives up, in seconds, unless the user's
// own libpq settings (PGCONNECT_TIMEOUT, or connect_timeout in a service file) say otherwise.
inline constexpr char DefaultConnectTimeout[] = "10";

// The settings of a connection to dbName on host and port, keyword and value, as it is opened:
// empty texts leave a setting to libpq's defaults, as the user's environment and files give them.
std::vector<std::pair<std::string, std::string>>
ConnectionSettings(const std::string& host, const std::string& port, const char* dbName);

// What a read brings: the table's rows, or nothing when it failed and said so.
using ReadResult = std::optional<ClientRows>;

// What creating the database and table brought.
struct CreateResult {
    bool Created = false; // DBState became 1
    ReadResult Rows;      // the rows of the new table, read once it exists
};

// The connection record: the connection, the result of the statement being executed and the
// state of the program's database. The program has one, for the whole run.
class ClientDatabase {
public:
    ClientDatabase();
    ~ClientDatabase();
    ClientDatabase(const ClientDatabase&) = delete;
    ClientDatabase& operator=(const ClientDatabase&) = delete;

    const char* DBName = nullptr; // the database of the next connection
    std::int32_t DBState = DBNotCreated;
    std::int32_t FieldCount = 0; // columns of the last read's result

    // Opens the connection to host and port (empty texts leave them to libpq's defaults): to the
    // program's database when DBState is 1, then reading its rows ordered by the sort list's
    // sortIndex, and to "template1" otherwise. A failure is shown and ends the program at once.
    // The create and drop operations reconnect to the same host and port.
    ReadResult Connect(const std::string& host, const std::string& port, int sortIndex);
    // Closes the connection, when one is open.
    void Disconnect();

    // Reads every client, ordered by the sort list's sortIndex. The rows stream from the server
    // into a new store; a failure at any point brings nothing.
    ReadResult ReadClients(int sortIndex);
    void DeleteClient(const std::string& id);
    void UpdateClient(const std::string& name, const std::string& phone, const std::string& address,
                      const std::string& id);
    // The new row's Id, or an empty text when the insertion failed.
    std::string InsertClient(const std::string& name, const std::string& phone,
                             const std::string& address);

    // Creates the database and its table with the sample row, then reads the table.
    CreateResult CreateDatabaseAndTable(int sortIndex);
    // Drops the table and the database; DBState becomes 0 whatever the statements return. Without
    // a connection nothing can be sent: the operation says so, DBState stays, and it returns false.
    bool DropDatabaseAndTable();

    // The open connection, for the tests' look at it; nullptr when none is open.
    pg_conn* Connection() const { return Conn.get(); }
    // Results of this record's statements not yet released; 0 between operations.
    long LiveResults() const { return liveResults_; }

private:
    friend class StatementResult;

    bool HasConnection(const char* failure) const;
    bool OpenConnection(const char* dbName);
    bool Execute(const char* sql, const char* failure);
    pg_result* ExecuteWithTexts(const char* sql,
                                std::initializer_list<const std::string*> values) const;

    std::string hostName_; // where Connect went, for the reconnections
    std::string hostPort_;
    ConnHandle Conn;         // the open connection, or none
    ResultHandle LastResult; // live only inside the operation that executed its statement
    long liveResults_ = 0;
};

} // namespace vx
