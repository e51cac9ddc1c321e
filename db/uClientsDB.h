// The PostgreSQL side of the program: the connection record shared by every database operation,
// the connection, the client rows and the database's own creation and deletion. Failures are
// reported in the message box as a fixed English text and libpq's explanation; nothing is raised.
// Windows include this header; it deliberately does not include libpq's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

struct pg_conn;
struct pg_result;

namespace vx {

class ClientTableModel;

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
ResultHandle OwnResult(pg_result* result) noexcept;
// Results taken by OwnResult and not yet cleared, for the tests.
long LiveResults() noexcept;

inline constexpr char TemplateDBName[] = "template1";
inline constexpr char ClientsDBName[] = "db_company_management";

// DBState values the program itself stores. A layout file can bring any other number.
inline constexpr std::int32_t DBNotCreated = 0;
inline constexpr std::int32_t DBCreated = 1;

struct TDBConnection {
    const char* DBName = nullptr; // the database of the next connection
    std::int32_t DBState = DBNotCreated;
    ConnHandle Conn;         // the open connection, or none
    ResultHandle LastResult; // live only inside the operation that executed its statement
    std::int32_t FieldCount = 0;
};

// The one connection record of the program, zeroed at start.
extern TDBConnection DBConnection;

// What the database operations reach of the client table window: its grid, its sort choice and
// its title. The window registers itself while it exists.
class ClientsView {
public:
    virtual ~ClientsView() = default;
    virtual ClientTableModel& ClientRows() = 0;
    virtual int SortIndex() const = 0;
    virtual void ShowTitle(const std::string& titleUtf8) = 0;
};
extern ClientsView* ClientsWindow;

// The ORDER BY column for each item of the sort list.
inline constexpr std::array<const char*, 3> SortColumns = {"vcName", "vcPhone", "vcAddress"};

// Lets a released result's memory stay in the heap for the next read instead of going back to the
// system at once: handing a million-row result back page by page costs more than the read's copy,
// and the next read needs the memory again. Called once at start.
void KeepReleasedResultsForReuse();

// Opens the connection with the host and port of the options, to the program's database when
// DBState is 1 (then reading the rows) and to "template1" otherwise. A failure is shown and ends
// the program at once.
void Connect(TDBConnection& db);
// Closes the connection, when one is open.
void Disconnect(TDBConnection& db);

void ReadClients(TDBConnection& db);
void DeleteClient(TDBConnection& db, const std::string& id);
void UpdateClient(TDBConnection& db, const std::string& name, const std::string& phone,
                  const std::string& address, const std::string& id);
// id becomes the new row's Id, or empty when the insertion failed.
void InsertClient(TDBConnection& db, const std::string& name, const std::string& phone,
                  const std::string& address, std::string& id);

void CreateDatabaseAndTable(TDBConnection& db);
void DropDatabaseAndTable(TDBConnection& db);

} // namespace vx
