#include "db/ClientDatabase.h"

#include "core/CodePages.h"
#include "core/OptionsFile.h"
#include "core/Texts.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <libpq-fe.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <thread>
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
// In place of the server's explanation when the server never answered the cancel: the statement
// went out, and whether it changed anything cannot be known.
const char OutcomeUnknown[] =
    "Сервер не ответил на отмену, и соединение закрыто: неизвестно, выполнена ли команда. "
    "«Прочитать» покажет таблицу такой, какая она есть.\n";

// The server's code for a statement it cancelled at a cancel request.
const char QueryCanceled[] = "57014";
// The server's code for a row whose key another row holds.
const char UniqueViolation[] = "23505";

// How long a cancel request may take to reach the server before its connection is given up.
constexpr double CancelReachSeconds = 3.0;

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
// A deleted client put back as it was, under its own Id.
const char RestoreRow[] =
    "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress, Id ) VALUES ( $1, $2, $3, $4 )";

// Copies the rows of a result into rows, each field's text as libpq holds it (NULL as an empty
// text); fields past the fourth are not shown.
void AppendRows(ClientRows& rows, const PGresult* result) {
    const int fields = std::min(PQnfields(result), ClientRows::Fields);
    ClientRows::Texts texts{};
    for (int r = 0, count = PQntuples(result); r < count; ++r) {
        for (int c = 0; c < fields; ++c)
            texts[static_cast<std::size_t>(c)] = std::string_view(
                PQgetvalue(result, r, c), static_cast<std::size_t>(PQgetlength(result, r, c)));
        rows.Append(texts);
    }
}

// Whether the setting keyword has a value of the user's: from the environment or a service file.
bool UserSets(const PQconninfoOption* defaults, std::string_view keyword) {
    for (const PQconninfoOption* option = defaults; option && option->keyword; ++option)
        if (keyword == option->keyword)
            return option->val && *option->val;
    return false;
}

// Reads what waits on an idle connection: the server's farewell and then the end of the
// connection, each found by a read of its own.
bool StillOpen(PGconn* conn) {
    for (int reads = 0; reads < 8 && PQstatus(conn) != CONNECTION_BAD; ++reads) {
        pollfd waiting{PQsocket(conn), POLLIN, 0};
        if (::poll(&waiting, 1, 0) <= 0 || !PQconsumeInput(conn))
            break;
    }
    return PQstatus(conn) != CONNECTION_BAD;
}

// The program has no console to show the server's notices on.
void IgnoreNotice(void*, const char*) {}

// Whether text holds before, then after further on (a name quoted between them, say).
bool Holds(std::string_view text, std::string_view before, std::string_view after = {}) {
    const std::size_t at = text.find(before);
    return at != std::string_view::npos &&
           (after.empty() || text.find(after, at + before.size()) != std::string_view::npos);
}

// libpq keeps no SQLSTATE of a connection that failed to open, so the well-known causes are told
// by its explanation: the server's words, libpq's own and the system's, in English or, where the
// program runs in Russian, as libpq's and the server's Russian translations put them.
std::string ConnectionHint(std::string_view why, const char* user) {
    if (Holds(why, "password authentication failed") ||
        Holds(why, "не прошёл проверку подлинности (по паролю)") ||
        Holds(why, "no password supplied") || Holds(why, "пароль не указан"))
        return "Что делать: укажите верный пароль роли PostgreSQL в переменной PGPASSWORD или в "
               "файле ~/.pgpass.\n";
    if (Holds(why, "role \"", "\" does not exist") || Holds(why, "роль \"", "\" не существует"))
        return std::string("Что делать: создайте эту роль на сервере командой createuser, "
                           "например: sudo -u postgres createuser --createdb ") +
               (user && *user ? user : "ИМЯ") + ".\n";
    if (Holds(why, "database \"", "\" does not exist") ||
        Holds(why, "база данных \"", "\" не существует"))
        return "Что делать: создайте базу кнопкой «Создать БД и Т»; если программа считает её "
               "созданной и не запускается, удалите файл Data.dat в её рабочей папке.\n";
    if (Holds(why, "could not translate host name") ||
        Holds(why, "преобразовать имя \"", "\" в адрес не удалось"))
        return "Что делать: такого имени хоста сеть не знает; проверьте имя хоста (первая строка " +
               OptionsFilePath() + ").\n";
    if (Holds(why, "Is the server running") || Holds(why, "Сервер действительно работает"))
        return "Что делать: запустите сервер PostgreSQL или укажите хост и порт, на которых он "
               "принимает подключения (" +
               OptionsFilePath() + ").\n";
    return {};
}

bool IsCancelled(const PGresult* result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state && std::strcmp(state, QueryCanceled) == 0;
}

} // namespace

const char* SortColumn(SortOrder order) {
    switch (order) {
    case SortOrder::Phone:
        return "vcPhone";
    case SortOrder::Address:
        return "vcAddress";
    case SortOrder::Name:
        break;
    }
    return "vcName";
}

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

    // Stopped at the user's request: the server cancelled the statement.
    bool CancelledAsAsked() const {
        return db_.canceller_.Requested() && !db_.canceller_.Abandoned() && IsCancelled(get());
    }

    // The server's explanation. Without a result (a connection that failed to open) libpq's
    // explanation lies with the connection; a connection shut because the server never answered
    // the cancel leaves the outcome unknown.
    std::string Why() const {
        if (db_.canceller_.Abandoned())
            return OutcomeUnknown;
        return get() ? PQresultErrorMessage(get()) : PQerrorMessage(db_.Conn.get());
    }
    void AddFailure(const char* failure, Report& report) const {
        report.Messages.push_back(failure + Why());
    }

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
        {"host", host},
        {"port", port},
        {"dbname", dbName},
        {"user", ""},
        {"password", ""},
        // Texts are UTF-8 in the program and in the table, whatever PGCLIENTENCODING says: another
        // client encoding would store them garbled.
        {"client_encoding", "UTF8"}};
    // A server that takes the connection and never answers would hold the program for ever, and
    // a network that dies under an idle connection would go unnoticed for hours; the user's own
    // settings, where there are any, are left to libpq.
    const std::pair<const char*, const char*> guards[] = {
        {"connect_timeout", DefaultConnectTimeout},
        {"keepalives", "1"},
        {"keepalives_idle", "30"},
        {"keepalives_interval", "10"},
        {"keepalives_count", "3"}};
    PQconninfoOption* defaults = PQconndefaults();
    for (const auto& [keyword, value] : guards)
        if (!UserSets(defaults, keyword))
            settings.emplace_back(keyword, value);
    PQconninfoFree(defaults);
    return settings;
}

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
    // and ends with the program.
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

ClientDatabase::ClientDatabase() = default;
ClientDatabase::~ClientDatabase() {
    canceller_.Attach(nullptr);
}

void ClientDatabase::Begin(std::uint64_t operation) {
    // The server ignores a cancel that reaches it between statements; one still on its way
    // might not.
    if (!canceller_.Settle(CancelReachSeconds))
        CloseConnection();
    canceller_.Begin(operation);
}

void ClientDatabase::CloseConnection() {
    canceller_.Attach(nullptr);
    Conn.reset();
}

ConnHandle ConnectWith(const std::vector<std::pair<std::string, std::string>>& settings) {
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : settings) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    return ConnHandle(PQconnectdbParams(keywords.data(), values.data(), 0));
}

// Closes the connection and opens one to dbName; false when it fails, the reason then lying with
// the connection.
bool ClientDatabase::OpenConnection(const char* dbName) {
    CloseConnection();
    Conn = ConnectWith(ConnectionSettings(hostName_, hostPort_, dbName));
    PQsetNoticeProcessor(Conn.get(), IgnoreNotice, nullptr);
    connectedTo_ = dbName;
    canceller_.Attach(Conn.get());
    return PQstatus(Conn.get()) != CONNECTION_BAD;
}

// libpq's explanation of a connection that failed to open, and where the cause is a well-known one,
// a line after it that says what to do.
std::string ClientDatabase::OpenFailure() const {
    const std::string why = PQerrorMessage(Conn.get());
    return why + ConnectionHint(why, PQuser(Conn.get()));
}

// A connection the server ended while it was idle (a restart, say) is known to be lost only once
// its socket is read: look before sending, and open a new one to the same database when it is
// gone. False when none could be opened, the reason then lying with the connection.
bool ClientDatabase::Revive() {
    if (Conn && StillOpen(Conn.get()))
        return true;
    return OpenConnection(connectedTo_ ? connectedTo_ : DBName_);
}

// Statements are only sent on a connection; without one, the operation says so and stops.
bool ClientDatabase::Usable(const char* failure, Report& report) {
    if (!settingsKnown_) {
        report.Messages.push_back(std::string(failure) + NoConnection);
        return false;
    }
    if (Revive())
        return true;
    report.Messages.push_back(failure + OpenFailure());
    return false;
}

// A cancel asked for between two statements of an operation stops it before the next.
bool ClientDatabase::StopRequested(Report& report) const {
    if (canceller_.Requested())
        report.Cancelled = true;
    return report.Cancelled;
}

// Runs a statement that returns no rows; a failure is reported, a cancel only marked.
ClientDatabase::Outcome ClientDatabase::Execute(const char* sql, const char* failure,
                                                Report& report) {
    if (StopRequested(report))
        return Outcome::Cancelled;
    const StatementResult result(*this, PQexec(Conn.get(), sql));
    if (result.Is(PGRES_COMMAND_OK))
        return Outcome::Done;
    if (result.CancelledAsAsked()) {
        report.Cancelled = true;
        return Outcome::Cancelled;
    }
    result.AddFailure(failure, report);
    return Outcome::Failed;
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

bool ClientDatabase::Connect(const std::string& host, const std::string& port,
                             std::string& failure) {
    hostName_ = host;
    hostPort_ = port;
    settingsKnown_ = true;
    DBName_ = DBState_ == DBCreated ? ClientsDBName : TemplateDBName;
    if (OpenConnection(DBName_))
        return true;
    failure = ConnectionFailed + OpenFailure();
    return false;
}

void ClientDatabase::Disconnect() {
    CloseConnection();
}

ReadResult ClientDatabase::ReadClients(SortOrder order, Report& report) {
    if (StopRequested(report) || !Usable(ReadFailed, report))
        return std::nullopt;
    for (int attempt = 0;; ++attempt) {
        std::string failure;
        bool cancelled = false;
        ReadResult rows = ReadOnce(order, failure, cancelled);
        if (rows)
            return rows;
        if (cancelled) {
            report.Cancelled = true;
            return std::nullopt;
        }
        // A read changes nothing, so one that lost its connection (the server restarted under it)
        // may run again on a new one, once.
        if (attempt == 0 && PQstatus(Conn.get()) == CONNECTION_BAD && !canceller_.Requested()) {
            if (OpenConnection(connectedTo_))
                continue;
            failure = OpenFailure();
        }
        report.Messages.push_back(ReadFailed + failure);
        return std::nullopt;
    }
}

ReadResult ClientDatabase::ReadOnce(SortOrder order, std::string& failure, bool& cancelled) {
    const std::string sql = SelectClients + std::string(SortColumn(order));
    if (!PQsendQuery(Conn.get(), sql.c_str())) {
        failure = PQerrorMessage(Conn.get());
        return std::nullopt;
    }
    // A result for each row, copied into the new store and released at once: the table never
    // lies in memory twice, and the copy keeps pace with the server rather than following it.
    PQsetSingleRowMode(Conn.get());
    ClientRows rows;
    bool finished = false; // the last result said the statement succeeded
    bool failed = false;
    int fields = 0;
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
            cancelled = result.CancelledAsAsked() || canceller_.Abandoned();
            failure = result.Why();
            continue;
        }
        try {
            AppendRows(rows, next);
        } catch (...) {
            error = std::current_exception(); // out of memory: the rows go, the error stays
            rows.Clear();
        }
        if (rowsReceived_)
            rowsReceived_->fetch_add(PQntuples(next), std::memory_order_relaxed);
        fields = PQnfields(next);
        finished = status == PGRES_TUPLES_OK;
    }
    if (error)
        std::rethrow_exception(error);
    if (failed || !finished) {
        if (!failed) {
            cancelled = canceller_.Abandoned();
            failure = PQerrorMessage(Conn.get());
        }
        return std::nullopt;
    }
    FieldCount_ = fields;
    return rows;
}

// Why a change of a row does not start: a cancel that came first, or no connection to be had.
std::optional<Change> ClientDatabase::NotStarted(const char* failure, Report& report) {
    if (StopRequested(report))
        return Change::Cancelled;
    if (!Usable(failure, report))
        return Change::Failed;
    return std::nullopt;
}

// How a statement meant to change the row with id ended: one that reached no row did not do
// what was asked, though the server calls it a success.
Change ClientDatabase::RowChange(pg_result* sent, const char* failure, const std::string& id,
                                 Report& report) {
    const StatementResult result(*this, sent);
    const bool withRows = result.Is(PGRES_TUPLES_OK);
    if (result.Is(PGRES_COMMAND_OK) || withRows) {
        if (std::strcmp(PQcmdTuples(result.get()), "0") != 0)
            return Change::Done;
        report.Messages.push_back(failure + std::string("Клиента с Id ") + id +
                                  " больше нет в таблице.\n");
        return Change::NoRow;
    }
    if (result.CancelledAsAsked()) {
        report.Cancelled = true;
        return Change::Cancelled;
    }
    result.AddFailure(failure, report);
    return Change::Failed;
}

Change ClientDatabase::DeleteClient(const std::string& id, Report& report) {
    if (const auto early = NotStarted(DeleteFailed, report))
        return *early;
    return RowChange(ExecuteWithTexts(DeleteRow, {&id}), DeleteFailed, id, report);
}

Change ClientDatabase::UpdateClient(const std::string& name, const std::string& phone,
                                    const std::string& address, const std::string& id,
                                    Report& report) {
    if (const auto early = NotStarted(UpdateFailed, report))
        return *early;
    return RowChange(ExecuteWithTexts(UpdateRow, {&name, &phone, &address, &id}), UpdateFailed, id,
                     report);
}

Change ClientDatabase::InsertClient(const std::string& name, const std::string& phone,
                                    const std::string& address, std::string& id, Report& report) {
    id.clear(); // a failed insertion has no row: its Id is an empty text
    if (const auto early = NotStarted(InsertFailed, report))
        return *early;
    const StatementResult result(*this, ExecuteWithTexts(InsertRow, {&name, &phone, &address}));
    if (result.Is(PGRES_TUPLES_OK)) {
        if (PQntuples(result.get()) > 0 && PQnfields(result.get()) > 0)
            id = PQgetvalue(result.get(), 0, 0);
        return Change::Done;
    }
    if (result.CancelledAsAsked()) {
        report.Cancelled = true;
        return Change::Cancelled;
    }
    result.AddFailure(InsertFailed, report);
    return Change::Failed;
}

Change ClientDatabase::RestoreClient(const std::string& name, const std::string& phone,
                                     const std::string& address, const std::string& id,
                                     Report& report) {
    const std::string why = "Клиента с Id " + id + " нельзя вернуть: ";
    if (StopRequested(report))
        return Change::Cancelled;
    if (!Usable(InsertFailed, report)) {
        report.Messages.back() += why + "нет соединения с сервером. Ctrl+Z можно повторить.\n";
        return Change::Failed;
    }
    const StatementResult result(*this,
                                 ExecuteWithTexts(RestoreRow, {&name, &phone, &address, &id}));
    if (result.Is(PGRES_COMMAND_OK))
        return Change::Done;
    if (result.CancelledAsAsked()) {
        report.Cancelled = true;
        return Change::Cancelled;
    }
    result.AddFailure(InsertFailed, report);
    const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
    if (state && std::strcmp(state, UniqueViolation) == 0) {
        report.Messages.back() += why + "этот Id уже занят другим клиентом.\n";
        return Change::Taken;
    }
    if (PQstatus(Conn.get()) == CONNECTION_BAD)
        report.Messages.back() += why + "соединение с сервером потеряно. Ctrl+Z можно повторить.\n";
    return Change::Failed;
}

CreateResult ClientDatabase::CreateDatabaseAndTable(SortOrder order, Report& report) {
    if (DBState_ != DBNotCreated) {
        report.Messages.emplace_back(AlreadyCreatedMessage);
        return {};
    }
    if (StopRequested(report) || !Usable(DatabaseCreationFailed, report) ||
        Execute(CreateDatabase, DatabaseCreationFailed, report) != Outcome::Done)
        return {};
    // A failed reconnection is reported, and the table statement fails after it.
    if (!OpenConnection(ClientsDBName))
        report.Messages.push_back(ConnectionFailed + OpenFailure());
    if (Execute(CreateTable, TableCreationFailed, report) != Outcome::Done)
        return {};
    // From here the table exists, whatever follows.
    CreateResult result;
    std::string sampleRow;
    CodePageToUTF8(InsertSampleRow, 1251, sampleRow);
    if (Execute(sampleRow.c_str(), InsertFailed, report) != Outcome::Cancelled)
        result.Rows = ReadClients(order, report);
    DBState_ = DBCreated;
    result.Created = true;
    return result;
}

DropResult ClientDatabase::DropDatabaseAndTable(Report& report) {
    // Without a connection the database may well exist: saying it does not would reach the
    // layout file at close and send the next start to the wrong database.
    if (!settingsKnown_) {
        if (DBState_ == DBCreated)
            report.Messages.push_back(std::string(TableDeletionFailed) + NoConnection);
        report.Messages.push_back(std::string(DatabaseDeletionFailed) + NoConnection);
        return {};
    }
    if (StopRequested(report))
        return {false, true};
    // A lost connection is replaced first; when that fails, the statements fail with it.
    Revive();
    if (DBState_ == DBCreated) {
        if (Execute(DropTable, TableDeletionFailed, report) == Outcome::Cancelled)
            return {false, true};
        DBName_ = TemplateDBName;
        if (!OpenConnection(DBName_))
            report.Messages.push_back(ConnectionFailed + OpenFailure());
    }
    Execute(DropDatabase, DatabaseDeletionFailed, report);
    DBState_ = DBNotCreated;
    return {true, false};
}

} // namespace vx
