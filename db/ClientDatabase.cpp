#include "db/ClientDatabase.h"

#include "core/Interaction.h"
#include "core/Texts.h"

#include <exception>
#include <libpq-fe.h>
#include <string_view>
#include <vector>

namespace vx {
namespace {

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

const char SelectClients[] = "SELECT vcName, vcPhone, vcAddress, Id FROM tb_clients ORDER BY ";
const char DeleteRow[] = "DELETE FROM tb_clients WHERE Id = $1";
const char UpdateRow[] =
    "UPDATE tb_clients SET vcName = $1, vcPhone = $2, vcAddress = $3 WHERE Id = $4";
const char InsertRow[] =
    "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES ( $1, $2, $3 ) RETURNING Id";

// Copies the rows of a result into rows, each field's text as libpq holds it (NULL as an empty
// text); fields past the fourth are not shown.
void AppendRows(ClientRows& rows, const PGresult* result) {
    const int fields = std::min(PQnfields(result), ClientRows::TextColumns);
    ClientRows::Texts texts{};
    for (int r = 0, count = PQntuples(result); r < count; ++r) {
        for (int c = 0; c < fields; ++c)
            texts[static_cast<std::size_t>(c)] = std::string_view(
                PQgetvalue(result, r, c), static_cast<std::size_t>(PQgetlength(result, r, c)));
        rows.Append(texts);
    }
}

} // namespace

// The result of the statement being executed, kept in the record's LastResult until the
// operation is done with it.
class StatementResult {
public:
    StatementResult(ClientDatabase& db, pg_result* result) : db_(db) {
        db_.LastResult = OwnResult(result);
        if (result)
            ++db_.liveResults_;
    }
    ~StatementResult() {
        if (db_.LastResult)
            --db_.liveResults_;
        db_.LastResult.reset();
    }
    StatementResult(const StatementResult&) = delete;
    StatementResult& operator=(const StatementResult&) = delete;

    PGresult* get() const { return db_.LastResult.get(); }
    bool Is(ExecStatusType expected) const { return PQresultStatus(get()) == expected; }

    // The server's explanation. Without a result (a connection that failed to open) libpq's
    // explanation lies with the connection.
    std::string Why() const {
        return get() ? PQresultErrorMessage(get()) : PQerrorMessage(db_.Conn.get());
    }
    void ShowFailure(const char* failure) const { ShowMessageBox(failure + Why()); }

private:
    ClientDatabase& db_;
};

void ConnCloser::operator()(pg_conn* conn) const noexcept {
    PQfinish(conn);
}

void ResultClearer::operator()(pg_result* result) const noexcept {
    PQclear(result);
}

std::vector<std::pair<std::string, std::string>>
ConnectionSettings(const std::string& host, const std::string& port, const char* dbName) {
    std::vector<std::pair<std::string, std::string>> settings = {
        {"host", host}, {"port", port}, {"dbname", dbName}, {"user", ""}, {"password", ""}};
    // A server that takes the connection and never answers would hold the program for ever; the
    // user's own time-out, when there is one, is left to libpq.
    bool userTimeout = false;
    if (PQconninfoOption* defaults = PQconndefaults()) {
        for (const PQconninfoOption* option = defaults; option->keyword; ++option)
            if (std::string_view(option->keyword) == "connect_timeout")
                userTimeout = option->val && *option->val;
        PQconninfoFree(defaults);
    }
    if (!userTimeout)
        settings.emplace_back("connect_timeout", DefaultConnectTimeout);
    return settings;
}

ClientDatabase::ClientDatabase() = default;
ClientDatabase::~ClientDatabase() = default;

// Statements are only sent on a connection; without one, the operation says so and stops.
bool ClientDatabase::HasConnection(const char* failure) const {
    if (Conn)
        return true;
    ShowMessageBox(std::string(failure) + NoConnection);
    return false;
}

// Closes the connection and opens one to dbName; shows the failure and returns false when it
// fails.
bool ClientDatabase::OpenConnection(const char* dbName) {
    Conn.reset();
    const auto settings = ConnectionSettings(hostName_, hostPort_, dbName);
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : settings) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    Conn.reset(PQconnectdbParams(keywords.data(), values.data(), 0));
    if (PQstatus(Conn.get()) != CONNECTION_BAD)
        return true;
    ShowMessageBox(std::string(ConnectionFailed) + PQerrorMessage(Conn.get()));
    return false;
}

// Runs a statement that returns no rows, showing failure when it does not succeed.
bool ClientDatabase::Execute(const char* sql, const char* failure) {
    const StatementResult result(*this, PQexec(Conn.get(), sql));
    const bool ok = result.Is(PGRES_COMMAND_OK);
    if (!ok)
        result.ShowFailure(failure);
    return ok;
}

pg_result*
ClientDatabase::ExecuteWithTexts(const char* sql,
                                 std::initializer_list<const std::string*> values) const {
    std::vector<const char*> texts;
    for (const std::string* value : values)
        texts.push_back(value->c_str());
    return PQexecParams(Conn.get(), sql, static_cast<int>(texts.size()), nullptr, texts.data(),
                        nullptr, nullptr, 0);
}

ReadResult ClientDatabase::Connect(const std::string& host, const std::string& port,
                                   int sortIndex) {
    hostName_ = host;
    hostPort_ = port;
    DBName = DBState == DBCreated ? ClientsDBName : TemplateDBName;
    if (!OpenConnection(DBName))
        CurrentInteraction().EndNow(0); // start-up goes no further
    if (DBState == DBCreated)
        return ReadClients(sortIndex);
    return std::nullopt;
}

void ClientDatabase::Disconnect() {
    Conn.reset();
}

ReadResult ClientDatabase::ReadClients(int sortIndex) {
    if (!HasConnection(ReadFailed))
        return std::nullopt;
    const char* column =
        SortColumns[sortIndex >= 1 && sortIndex <= 2 ? static_cast<std::size_t>(sortIndex) : 0];
    const std::string sql = SelectClients + std::string(column);
    if (!PQsendQuery(Conn.get(), sql.c_str())) {
        ShowMessageBox(std::string(ReadFailed) + PQerrorMessage(Conn.get()));
        return std::nullopt;
    }
    // A result for each row, copied into the new store and released at once: the table never
    // lies in memory twice, and the copy keeps pace with the server rather than following it.
    PQsetSingleRowMode(Conn.get());
    ClientRows rows;
    bool finished = false; // the last result said the statement succeeded
    bool failed = false;
    int fields = 0;
    std::string failure; // the server's explanation once a result says the read failed
    std::exception_ptr error;
    // Every result is taken, whatever happened before, so that the connection is ready for the
    // next statement.
    while (PGresult* next = PQgetResult(Conn.get())) {
        const StatementResult result(*this, next);
        if (failed || error)
            continue;
        const ExecStatusType status = PQresultStatus(next);
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            failed = true;
            failure = result.Why();
            continue;
        }
        try {
            AppendRows(rows, next);
        } catch (...) {
            error = std::current_exception(); // out of memory: the rows go, the error stays
            rows.Clear();
        }
        fields = PQnfields(next);
        finished = status == PGRES_TUPLES_OK;
    }
    if (error)
        std::rethrow_exception(error);
    if (failed || !finished) {
        ShowMessageBox(ReadFailed + (failed ? failure : std::string(PQerrorMessage(Conn.get()))));
        return std::nullopt;
    }
    FieldCount = fields;
    return rows;
}

void ClientDatabase::DeleteClient(const std::string& id) {
    if (!HasConnection(DeleteFailed))
        return;
    const StatementResult result(*this, ExecuteWithTexts(DeleteRow, {&id}));
    if (!result.Is(PGRES_COMMAND_OK))
        result.ShowFailure(DeleteFailed);
}

void ClientDatabase::UpdateClient(const std::string& name, const std::string& phone,
                                  const std::string& address, const std::string& id) {
    if (!HasConnection(UpdateFailed))
        return;
    const StatementResult result(*this,
                                 ExecuteWithTexts(UpdateRow, {&name, &phone, &address, &id}));
    if (!result.Is(PGRES_COMMAND_OK))
        result.ShowFailure(UpdateFailed);
}

std::string ClientDatabase::InsertClient(const std::string& name, const std::string& phone,
                                         const std::string& address) {
    if (!HasConnection(InsertFailed))
        return {};
    const StatementResult result(*this, ExecuteWithTexts(InsertRow, {&name, &phone, &address}));
    if (!result.Is(PGRES_TUPLES_OK))
        result.ShowFailure(InsertFailed);
    // A failed result has no row: its Id is an empty text.
    if (PQntuples(result.get()) > 0 && PQnfields(result.get()) > 0)
        return PQgetvalue(result.get(), 0, 0);
    return {};
}

CreateResult ClientDatabase::CreateDatabaseAndTable(int sortIndex) {
    if (DBState != DBNotCreated) {
        ShowMessageBox(AlreadyCreatedMessage);
        return {};
    }
    if (!HasConnection(DatabaseCreationFailed) || !Execute(CreateDatabase, DatabaseCreationFailed))
        return {};
    OpenConnection(ClientsDBName); // a failure shows, and the table statement fails after it
    if (!Execute(CreateTable, TableCreationFailed))
        return {};
    std::string sampleRow;
    CodePageToUTF8(InsertSampleRow, 1251, sampleRow);
    Execute(sampleRow.c_str(), InsertFailed);
    CreateResult result;
    result.Rows = ReadClients(sortIndex);
    DBState = DBCreated;
    result.Created = true;
    return result;
}

bool ClientDatabase::DropDatabaseAndTable() {
    // Without a connection the database may well exist: saying it does not would reach the
    // layout file at close and send the next start to the wrong database.
    const bool connected = Conn != nullptr;
    if (DBState == DBCreated && HasConnection(TableDeletionFailed)) {
        Execute(DropTable, TableDeletionFailed);
        DBName = TemplateDBName;
        OpenConnection(DBName);
    }
    if (HasConnection(DatabaseDeletionFailed))
        Execute(DropDatabase, DatabaseDeletionFailed);
    if (connected)
        DBState = DBNotCreated;
    return connected;
}

} // namespace vx
