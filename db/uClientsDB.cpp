/*
 * Connects to the PostgreSQL server, creates and drops the clients database, and reads and changes
 * its rows for the window's grid. An operation first checks that a connection is held, then runs
 * its statement with the result parked in LastResult, and shows a failure in a message box.
 * DBState selects the database Connect opens and decides whether a create may proceed. Inserting,
 * updating and deleting leave the grid as it is; ReadClients is what refills it.
 */
#include "db/uClientsDB.h"

#include "app/Interaction.h"
#include "app/Title.h"
#include "app/uTexts.h"
#include "users/uUsers.h"
#include "window/ClientTableModel.h"
#include "window/uOptions.h"

#include <libpq-fe.h>
#include <malloc.h>
#include <string_view>
#include <vector>

namespace vx {

TDBConnection DBConnection;
// While this is null, ReadClients sends no query, and clearing the grid and showing the title are
// skipped.
ClientsView* ClientsWindow = nullptr;

namespace {

// Raised in OwnResult and lowered in ResultClearer, so it balances only if results become owned
// through OwnResult. It is a plain long without a lock.
long liveResults = 0;

const char ConnectionFailed[] = "Connection to database failed.\r\n";
const char ReadFailed[] = "Error in selectin data from table.\r\n";
const char DeleteFailed[] = "Error in row deletion.\r\n";
const char UpdateFailed[] = "Error in row updating.\r\n";
const char InsertFailed[] = "Error in row insertion.\r\n";
const char DatabaseCreationFailed[] = "Error in database creation.\r\n";
const char TableCreationFailed[] = "Error in table creation.\r\n";
const char TableDeletionFailed[] = "Error in table deletion.\r\n";
const char DatabaseDeletionFailed[] = "Error in database deletion.\r\n";
const char NoConnection[] = "There is no connection to the database server.\n";

// PostgreSQL accepts an encoding that differs from the template's only when copying template0.
const char CreateDatabase[] =
    "CREATE DATABASE db_company_management ENCODING 'UTF8' TEMPLATE template0";
const char CreateTable[] = "CREATE TABLE tb_clients ( vcName VARCHAR ( 128 ), vcPhone VARCHAR ( "
                           "16 ), vcAddress VARCHAR ( 256 ), Id SERIAL PRIMARY KEY );";
// Windows-1251 bytes, converted to UTF-8 before it is sent.
const char InsertSampleRow[] =
    "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES ( '\xd4\xc8\xce', "
    "'\xcd\xee\xec\xe5\xf0 \xf2\xe5\xeb\xe5\xf4\xee\xed\xe0', '\xc0\xe4\xf0\xe5\xf1' )";
const char DropTable[] = "DROP TABLE tb_clients";
const char DropDatabase[] = "DROP DATABASE db_company_management";

// Left open at the end: ReadClients appends the column, because a column name cannot be sent as a
// parameter.
const char SelectClients[] = "SELECT vcName, vcPhone, vcAddress, Id FROM tb_clients ORDER BY ";
const char DeleteRow[] = "DELETE FROM tb_clients WHERE Id = $1";
const char UpdateRow[] =
    "UPDATE tb_clients SET vcName = $1, vcPhone = $2, vcAddress = $3 WHERE Id = $4";
// RETURNING makes a successful insert answer with PGRES_TUPLES_OK, not PGRES_COMMAND_OK, and
// InsertClient checks for that.
const char InsertRow[] =
    "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES ( $1, $2, $3 ) RETURNING Id";

// The result of the statement being executed, in LastResult until the operation returns.
class StatementResult {
public:
    // LastResult is a single slot: a second StatementResult on the same db, made while this one
    // lives, would clear the result this one reads.
    StatementResult(TDBConnection& db, pg_result* result) : db_(db) {
        db_.LastResult = OwnResult(result);
    }
    // Runs on each way out of an operation, so pointers taken from PQgetvalue must not outlive
    // this object.
    ~StatementResult() { db_.LastResult.reset(); }
    StatementResult(const StatementResult&) = delete;
    StatementResult& operator=(const StatementResult&) = delete;

    PGresult* get() const { return db_.LastResult.get(); }
    // A null result counts as PGRES_FATAL_ERROR in libpq, so it never passes for a success.
    bool Is(ExecStatusType expected) const { return PQresultStatus(get()) == expected; }

    // The failure text and the server's explanation in the message box. Without a result (a
    // connection that failed to open) libpq's explanation lies with the connection.
    void ShowFailure(const char* failure) const {
        const char* why = get() ? PQresultErrorMessage(get()) : PQerrorMessage(db_.Conn.get());
        ShowMessageBox(std::string(failure) + why);
    }

private:
    TDBConnection& db_;
};

// Statements are only sent on a connection; without one, the operation says so and stops.
bool HasConnection(const TDBConnection& db, const char* failure) {
    // Tells only that a handle is held. One whose connection failed or was lost passes too, and
    // the statement sent on it then reports the error.
    if (db.Conn)
        return true;
    ShowMessageBox(std::string(failure) + NoConnection);
    return false;
}

// Closes the connection and opens one to dbName with the options' host and port; empty texts
// leave the choice to libpq's defaults. Shows the failure and returns false when it fails.
bool OpenConnection(TDBConnection& db, const char* dbName) {
    // Closed before the new one opens; with the next reset alone, the old session would last until
    // the new connection had been made, and the server does not drop a database that a session is
    // still using.
    db.Conn.reset();
    db.Conn.reset(PQsetdbLogin(Options.HostName.c_str(), Options.HostPort.c_str(), nullptr, nullptr,
                               dbName, "", ""));
    if (PQstatus(db.Conn.get()) != CONNECTION_BAD)
        return true;
    // The failed handle stays in db.Conn, since the explanation is read from it.
    ShowMessageBox(std::string(ConnectionFailed) + PQerrorMessage(db.Conn.get()));
    return false;
}

// Runs a statement that returns no rows, showing failure when it does not succeed.
void Execute(TDBConnection& db, const char* sql, const char* failure, bool* succeeded = nullptr) {
    const StatementResult result(db, PQexec(db.Conn.get(), sql));
    const bool ok = result.Is(PGRES_COMMAND_OK);
    if (!ok)
        result.ShowFailure(failure);
    // Written on failure as well as success, so one flag can serve several statements in turn, as
    // in CreateDatabaseAndTable.
    if (succeeded)
        *succeeded = ok;
}

// Values travel apart from the SQL, so quotes in a name need no escaping. Each pointer must be
// non-null, and an empty string is sent as an empty text, not as NULL.
pg_result* ExecuteWithTexts(TDBConnection& db, const char* sql,
                            std::initializer_list<const std::string*> values) {
    std::vector<const char*> texts;
    for (const std::string* value : values)
        texts.push_back(value->c_str());
    return PQexecParams(db.Conn.get(), sql, static_cast<int>(texts.size()), nullptr, texts.data(),
                        nullptr, nullptr, 0);
}

void ShowTitle(const TDBConnection& db) {
    if (!ClientsWindow)
        return;
    // The name stays empty unless LoggedIn is 1 and there is a current user. The title also takes
    // DBState as it stands now, so callers set the state first.
    const std::string name = LoggedIn == 1 && CurrentUser ? CurrentUser->Name : std::string();
    ClientsWindow->ShowTitle(MainWindowTitle(name, db.DBState));
}

} // namespace

void ConnCloser::operator()(pg_conn* conn) const noexcept {
    // Needed for a connection that failed to open as well: libpq keeps its memory until PQfinish.
    PQfinish(conn);
}

void ResultClearer::operator()(pg_result* result) const noexcept {
    // Lowered without a null check, matching OwnResult, which counts only non-null results.
    --liveResults;
    PQclear(result);
}

ResultHandle OwnResult(pg_result* result) noexcept {
    if (result)
        ++liveResults;
    return ResultHandle(result);
}

long LiveResults() noexcept {
    return liveResults;
}

// glibc's free gives memory at the top of the heap back to the system only once more than this
// threshold, 512 MB, lies unused there. Below that, the space of a cleared result stays with the
// process for the next read. Setting the threshold also stops glibc from adjusting its mmap
// threshold by itself.
void KeepReleasedResultsForReuse() {
    ::mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

void Connect(TDBConnection& db) {
    db.DBName = db.DBState == DBCreated ? ClientsDBName : TemplateDBName;
    if (!OpenConnection(db, db.DBName)) {
        CurrentInteraction().EndNow(0); // start-up goes no further
    }
    // In the other state the connection is to the template database, where the clients table is
    // not expected.
    if (db.DBState == DBCreated)
        ReadClients(db);
}

void Disconnect(TDBConnection& db) {
    // DBState is left alone, so a later Connect chooses the same database again. Until then
    // HasConnection turns operations away.
    db.Conn.reset();
}

void ReadClients(TDBConnection& db) {
    // The connection is tested first, so its absence is reported even without a window, while a
    // missing window ends the read silently.
    if (!HasConnection(db, ReadFailed) || !ClientsWindow)
        return;
    const int index = ClientsWindow->SortIndex();
    // Only 1 and 2 select their own column; anything else, such as -1 or 5, falls back to entry 0.
    // The text goes straight into the SQL, so it must come from this fixed list.
    const char* column =
        SortColumns[index >= 1 && index <= 2 ? static_cast<std::size_t>(index) : 0];
    const StatementResult result(
        db, PQexec(db.Conn.get(), (SelectClients + std::string(column)).c_str()));
    if (!result.Is(PGRES_TUPLES_OK)) {
        result.ShowFailure(ReadFailed); // the grid keeps the rows it had
        return;
    }
    // Set only after a successful read, so after a failure the old count still matches the rows
    // the grid kept.
    db.FieldCount = PQnfields(result.get());
    // One batch for the whole table: the grid is reset to its title row and filled at once.
    ClientsWindow->ClientRows().ResetRows(
        PQntuples(result.get()), db.FieldCount, [&](int row, int field) {
            // The view points into the result, which is cleared when ReadClients returns, so it is
            // valid only during the fill.
            return std::string_view(
                PQgetvalue(result.get(), row, field),
                static_cast<std::size_t>(PQgetlength(result.get(), row, field)));
        });
}

void DeleteClient(TDBConnection& db, const std::string& id) {
    if (!HasConnection(db, DeleteFailed))
        return;
    const StatementResult result(db, ExecuteWithTexts(db, DeleteRow, {&id}));
    // An Id that matches no row still ends in PGRES_COMMAND_OK, so deleting a client already gone
    // shows no message.
    if (!result.Is(PGRES_COMMAND_OK))
        result.ShowFailure(DeleteFailed);
}

void UpdateClient(TDBConnection& db, const std::string& name, const std::string& phone,
                  const std::string& address, const std::string& id) {
    if (!HasConnection(db, UpdateFailed))
        return;
    // The order of the list is the numbering in the statement: id comes last because it is $4. All
    // three texts are written, changed or not.
    const StatementResult result(db,
                                 ExecuteWithTexts(db, UpdateRow, {&name, &phone, &address, &id}));
    if (!result.Is(PGRES_COMMAND_OK))
        result.ShowFailure(UpdateFailed);
}

void InsertClient(TDBConnection& db, const std::string& name, const std::string& phone,
                  const std::string& address, std::string& id) {
    // Cleared before anything can fail, so the caller sees an empty Id after a failure and cannot
    // take an old one for the new client's.
    id.clear();
    if (!HasConnection(db, InsertFailed))
        return;
    const StatementResult result(db, ExecuteWithTexts(db, InsertRow, {&name, &phone, &address}));
    if (!result.Is(PGRES_TUPLES_OK))
        result.ShowFailure(InsertFailed);
    // A failed result has no row: its Id is an empty text.
    if (PQntuples(result.get()) > 0 && PQnfields(result.get()) > 0)
        id = PQgetvalue(result.get(), 0, 0);
}

void CreateDatabaseAndTable(TDBConnection& db) {
    if (db.DBState != DBNotCreated) {
        ShowMessageBox(AlreadyCreatedMessage);
        return;
    }
    if (!HasConnection(db, DatabaseCreationFailed))
        return;
    bool created = false;
    Execute(db, CreateDatabase, DatabaseCreationFailed, &created);
    if (!created)
        return;
    // A PostgreSQL session stays on one database for its whole life, so creating the table in the
    // new database takes a new connection.
    OpenConnection(db, ClientsDBName); // a failure shows, and the table statement fails after it
    Execute(db, CreateTable, TableCreationFailed, &created);
    if (!created)
        return;
    std::string sampleRow;
    CodePageToUTF8(InsertSampleRow, 1251, sampleRow);
    // No flag is passed: a failed sample row is shown, but the creation still counts as done.
    Execute(db, sampleRow.c_str(), InsertFailed);
    ReadClients(db);
    // Set before ShowTitle, which reads it. ReadClients above does not look at the state.
    db.DBState = DBCreated;
    ShowTitle(db);
}

void DropDatabaseAndTable(TDBConnection& db) {
    if (ClientsWindow)
        ClientsWindow->ClientRows().Clear();
    if (db.DBState == DBCreated && HasConnection(db, TableDeletionFailed)) {
        Execute(db, DropTable, TableDeletionFailed);
        db.DBName = TemplateDBName;
        // The server refuses to drop a database while a session is on it, this program's own
        // included, so the connection moves to the template database first.
        OpenConnection(db, db.DBName);
    }
    // Checked again because the block above is skipped when the state is not DBCreated; the drop
    // then runs on whatever connection is held.
    if (HasConnection(db, DatabaseDeletionFailed))
        Execute(db, DropDatabase, DatabaseDeletionFailed);
    db.DBState = DBNotCreated;
    ShowTitle(db);
}

} // namespace vx
