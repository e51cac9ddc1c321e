#include "db/ClientDatabase.h"

#include "core/CodePages.h"
#include "core/OptionsFile.h"
#include "core/Texts.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <libpq-fe.h>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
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

// Every change of tb_clients is announced on the channel tb_clients to the other copies connected
// to the database, by pg_notify inside the statement that makes it: the announcement commits or
// rolls back with the change, one per client ("I 17", "U 17", "D 17"), and needs nothing of the
// database. A trigger would also catch other programs' changes, but it would have to be created
// in databases made by older copies or by hand, by a user allowed to, and would announce a second
// time what the program announces itself: changes made by other programs are seen at the next
// read instead.
//
// An update and a delete reach the client only while it still holds the texts this copy knew, so
// that no save overwrites another user's change it never saw. A NULL shows as an empty text, so
// it is compared as one: the copy cannot tell the two apart, and either is what it saw. The Id's
// key finds the row; the texts only confirm it, at no cost worth counting.
const char DeleteRow[] =
    "WITH gone AS ( DELETE FROM tb_clients WHERE Id = $1 AND coalesce ( vcName, '' ) = $2 AND "
    "coalesce ( vcPhone, '' ) = $3 AND coalesce ( vcAddress, '' ) = $4 RETURNING Id ) "
    "SELECT Id, pg_notify ( 'tb_clients', 'D ' || Id ) FROM gone";
const char UpdateRow[] =
    "WITH changed AS ( UPDATE tb_clients SET vcName = $1, vcPhone = $2, vcAddress = $3 WHERE Id = "
    "$4 AND coalesce ( vcName, '' ) = $5 AND coalesce ( vcPhone, '' ) = $6 AND coalesce ( "
    "vcAddress, '' ) = $7 RETURNING Id ) SELECT Id, pg_notify ( 'tb_clients', 'U ' || Id ) FROM "
    "changed";
const char InsertRow[] =
    "WITH added AS ( INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES ( $1, $2, $3 ) "
    "RETURNING Id ) SELECT Id, pg_notify ( 'tb_clients', 'I ' || Id ) FROM added";
// A deleted client put back as it was, under its own Id.
const char RestoreRow[] =
    "WITH added AS ( INSERT INTO tb_clients ( vcName, vcPhone, vcAddress, Id ) VALUES ( $1, $2, "
    "$3, $4 ) RETURNING Id ) SELECT Id, pg_notify ( 'tb_clients', 'I ' || Id ) FROM added";
// Several clients deleted, or put back, in one statement: each column travels as one array
// parameter, the i-th elements of the arrays making the i-th client. A client put back whose Id
// another client holds now is left out, and the others come back.
const char DeleteRows[] =
    "WITH gone AS ( DELETE FROM tb_clients AS c USING unnest ( $1::int[], $2::text[], $3::text[], "
    "$4::text[] ) AS b ( i, n, p, a ) WHERE c.Id = b.i AND coalesce ( c.vcName, '' ) = b.n AND "
    "coalesce ( c.vcPhone, '' ) = b.p AND coalesce ( c.vcAddress, '' ) = b.a RETURNING c.Id ) "
    "SELECT Id, pg_notify ( 'tb_clients', 'D ' || Id ) FROM gone";
const char RestoreRows[] =
    "WITH added AS ( INSERT INTO tb_clients ( vcName, vcPhone, vcAddress, Id ) SELECT n, p, a, i "
    "FROM unnest ( $1::text[], $2::text[], $3::text[], $4::int[] ) AS b ( n, p, a, i ) ON "
    "CONFLICT ( Id ) DO NOTHING RETURNING Id ) SELECT Id, pg_notify ( 'tb_clients', 'I ' || Id ) "
    "FROM added";
// The texts of one client, and of a batch of them; Ids travel as one array parameter.
const char SelectClient[] = "SELECT vcName, vcPhone, vcAddress FROM tb_clients WHERE Id = $1";
const char SelectBatch[] =
    "SELECT vcName, vcPhone, vcAddress, Id FROM tb_clients WHERE Id = ANY ( $1::int[] )";
const char SelectByTexts[] =
    "SELECT Id FROM tb_clients WHERE coalesce ( vcName, '' ) = $1 AND coalesce ( vcPhone, '' ) = "
    "$2 AND coalesce ( vcAddress, '' ) = $3 ORDER BY Id";
const char ListenToChanges[] = "LISTEN tb_clients";
const char AnnounceState[] = "SELECT pg_notify ( 'tb_clients', $1 )";
// A server process of a connection given up, ended, and whether it is gone yet.
const char EndProcess[] = "SELECT pg_terminate_backend ( $1 )";
const char ProcessAlive[] = "SELECT 1 FROM pg_stat_activity WHERE pid = $1";
// The other client sessions on a database: the server's own workers there (autovacuum) are
// ended by the drop itself.
const char OthersConnected[] =
    "SELECT count(*) FROM pg_stat_activity WHERE datname = $1 AND pid <> pg_backend_pid ( ) "
    "AND backend_type = 'client backend'";
const char DatabaseExists[] =
    "SELECT count(*) FROM pg_database WHERE datname = 'db_company_management'";
// The last resort of a drop that other sessions hold up (PostgreSQL 13 and later): it ends them.
const char DropDatabaseForce[] = "DROP DATABASE db_company_management WITH ( FORCE )";

// The server's codes for a server going away or not there yet: shut down by its administrator,
// ended by a crash of another process, not accepting connections now (starting, stopping, in
// recovery).
const char AdminShutdown[] = "57P01";
const char CrashShutdown[] = "57P02";
const char CannotConnectNow[] = "57P03";
const char DuplicateDatabase[] = "42P04";
const char DuplicateTable[] = "42P07";
const char UndefinedTable[] = "42P01";
const char ObjectInUse[] = "55006";

// How long the drop waits for the other copies to close their connections, and how long the
// connection after one given up waits for the old server process to end.
constexpr double OthersLeaveSeconds = 3.0;
constexpr double ProcessEndSeconds = 2.0;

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

// The value of a setting as libpq's defaults give it; empty without one.
std::string_view ValueOf(const PQconninfoOption* defaults, std::string_view keyword) {
    for (const PQconninfoOption* option = defaults; option && option->keyword; ++option)
        if (keyword == option->keyword)
            return option->val ? option->val : "";
    return {};
}

bool SeveralHosts(std::string_view host) {
    return host.find(',') != std::string_view::npos;
}

// Whether the user chose which server of several to use: libpq fills in its own choice ("any")
// where nobody did, so only another value, or the environment's, is the user's.
bool UserSetsTarget(const PQconninfoOption* defaults) {
    for (const PQconninfoOption* option = defaults; option && option->keyword; ++option)
        if (std::string_view("target_session_attrs") == option->keyword)
            return std::getenv("PGTARGETSESSIONATTRS") ||
                   (option->val && option->compiled &&
                    std::strcmp(option->val, option->compiled) != 0);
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

// The server's code of a failed result; empty without one.
std::string_view StateOf(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

bool IsCancelled(const PGresult* result) {
    return StateOf(result) == QueryCanceled;
}

// The server went away under a statement or refused it while going or coming: a restart.
bool Restarting(std::string_view state) {
    return state == AdminShutdown || state == CrashShutdown || state == CannotConnectNow;
}

// A connection that could not be opened because the server is restarting: libpq keeps no code of
// it, so it is told by the words, the server's own and libpq's of a server not there (its socket
// or port gone while it restarts).
bool RestartingServer(std::string_view why) {
    return Holds(why, "the database system is") || Holds(why, "Is the server running") ||
           Holds(why, "система баз данных") || Holds(why, "Сервер действительно работает");
}

// The texts of the first row of a result, from its first three fields.
ClientFields TextsOf(const PGresult* result, int row = 0) {
    ClientFields texts;
    for (int c = 0; c < 3 && c < PQnfields(result); ++c)
        texts[static_cast<std::size_t>(c)] = PQgetvalue(result, row, c);
    return texts;
}

// The three texts quoted, for a failure text.
std::string Quoted(const ClientFields& texts) {
    return "\"" + texts[0] + "\", \"" + texts[1] + "\", \"" + texts[2] + "\"";
}

// An array literal of Ids for a parameter; an Id that is not a number is left out, so nothing
// but digits reaches it.
std::string IdArray(const std::vector<std::string>& ids) {
    std::string array = "{";
    for (const std::string& id : ids) {
        if (id.empty() || id.size() > 10 ||
            !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (array.size() > 1)
            array += ',';
        array += id;
    }
    return array + '}';
}

// Whether id is an Id the table can hold: digits only, within the range of its integer type.
bool IsId(std::string_view id) {
    return !id.empty() && id.size() <= 10 &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           std::stoll(std::string(id)) <= 2147483647LL;
}

// An array literal of Ids in the order given: an Id that the table cannot hold becomes NULL,
// which matches no client, so that it cannot fail the others.
std::string IdsInOrder(const std::vector<std::string>& ids) {
    std::string array = "{";
    for (const std::string& id : ids) {
        if (array.size() > 1)
            array += ',';
        array += IsId(id) ? "\"" + id + '"' : std::string("NULL");
    }
    return array + '}';
}

// The clients a failure text names one by one; the rest are counted.
constexpr std::size_t NamedClients = 10;

// Runs sql with text parameters on conn; the result owned at once.
ResultHandle Run(PGconn* conn, const char* sql, std::initializer_list<const std::string*> values) {
    std::vector<const char*> texts;
    for (const std::string* value : values)
        texts.push_back(value->c_str());
    return OwnResult(PQexecParams(conn, sql, static_cast<int>(texts.size()), nullptr, texts.data(),
                                  nullptr, nullptr, 0));
}

// A count the server gave as the only field of its only row; -1 when the statement failed.
long CountOf(const ResultHandle& result) {
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) < 1)
        return -1;
    return std::atol(PQgetvalue(result.get(), 0, 0));
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
    // Several hosts (a primary and its standbys): the program writes, so it connects only where
    // writes are taken, and after a failover the next connection finds the new primary.
    if (SeveralHosts(host.empty() ? ValueOf(defaults, "host") : host) && !UserSetsTarget(defaults))
        settings.emplace_back("target_session_attrs", "read-write");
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

ClientDatabase::ClientDatabase() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
ClientDatabase::~ClientDatabase() {
    canceller_.Attach(nullptr);
    if (wake_ >= 0)
        ::close(wake_);
}

void ClientDatabase::Begin(std::uint64_t operation) {
    // A connection lost (its socket shut when the server did not answer a cancel) is closed at
    // once: a cancel request still on its way to its process can then reach nothing, and a
    // stalled network holds nobody here.
    if (Conn && PQstatus(Conn.get()) == CONNECTION_BAD)
        CloseConnection();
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
// the connection. Before anything else, a server process of a write given up is ended, and the
// new connection listens where the record listens. A quick one waits a few seconds at most.
bool ClientDatabase::OpenConnection(const char* dbName, bool quick) {
    CloseConnection();
    auto settings = ConnectionSettings(hostName_, hostPort_, dbName);
    if (quick)
        for (auto& [keyword, value] : settings)
            if (keyword == "connect_timeout")
                value = "3";
    Conn = ConnectWith(settings);
    PQsetNoticeProcessor(Conn.get(), IgnoreNotice, nullptr);
    connectedTo_ = dbName;
    if (PQstatus(Conn.get()) == CONNECTION_BAD)
        return false;
    ++connections_;
    // libpq forgets the process of a connection once it is lost.
    serverProcess_ = PQbackendPID(Conn.get());
    if (givenUp_)
        EndGivenUp();
    if (listening_)
        Run(Conn.get(), ListenToChanges, {}); // a failure shows at the next statement
    canceller_.Attach(Conn.get());
    return true;
}

// Ends the server process of the write given up and waits a little for it to go: until it has
// gone, a process stopped mid-statement (a stalled machine, a stopped process) might yet carry out
// the write. Once told, it ends before it reads another command, so the order stands even when it
// is still stopped. What the table then holds is looked up and kept for the next operation to say.
void ClientDatabase::EndGivenUp() {
    const std::string process = std::to_string(givenUp_->process);
    const ResultHandle ended = Run(Conn.get(), EndProcess, {&process});
    if (PQresultStatus(ended.get()) != PGRES_TUPLES_OK) {
        lateNews_ = std::string("The server did not end the process of the statement given up, "
                                "which may yet be carried out: ") +
                    PQresultErrorMessage(ended.get());
        givenUp_.reset();
        return;
    }
    givenUp_->ended = true;
    for (const double until = Now() + ProcessEndSeconds;;) {
        const ResultHandle alive = Run(Conn.get(), ProcessAlive, {&process});
        if (PQresultStatus(alive.get()) != PGRES_TUPLES_OK)
            break;
        if (PQntuples(alive.get()) == 0) {
            givenUp_->gone = true;
            break;
        }
        if (Now() > until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    lateNews_ = GivenUpFate();
    givenUp_.reset();
}

// The texts of the client with id as the server holds them now; false when it holds none (or
// could not say).
bool ClientDatabase::LookUp(const std::string& id, ClientFields& texts) {
    const ResultHandle found = Run(Conn.get(), SelectClient, {&id});
    if (PQresultStatus(found.get()) != PGRES_TUPLES_OK || PQntuples(found.get()) == 0)
        return false;
    texts = TextsOf(found.get());
    return true;
}

// What the table says of the write given up, in a line of its own. An insert's Id was never
// known: a client with its texts tells only that one is there, which may have been added before.
std::string ClientDatabase::GivenUpFate() {
    const GivenUp& write = *givenUp_;
    const std::string client = "the client with Id " + write.id;
    const std::string never =
        write.gone ? "; its server process has been ended, so it never will be.\n"
                   : "; its server process has been told to end before it runs anything more.\n";
    ClientFields now;
    switch (write.what) {
    case Announcement::Added: {
        const ResultHandle found =
            Run(Conn.get(), SelectByTexts, {&write.texts[0], &write.texts[1], &write.texts[2]});
        if (PQresultStatus(found.get()) != PGRES_TUPLES_OK)
            break;
        if (PQntuples(found.get()) == 0)
            return "The client " + Quoted(write.texts) + " was not added" + never;
        return "A client " + Quoted(write.texts) + " is in the table with Id " +
               PQgetvalue(found.get(), PQntuples(found.get()) - 1, 0) +
               ": it was probably added, unless it had been added before.\n";
    }
    case Announcement::Changed:
        if (!LookUp(write.id, now))
            return "The client with Id " + write.id + " is no longer in the table.\n";
        if (now == write.texts)
            return "The change of " + client + " was stored.\n";
        if (now == write.before)
            return "The change of " + client + " was not stored" + never;
        return "The change of " + client + " was not stored: another user changed it to " +
               Quoted(now) + ".\n";
    case Announcement::Deleted:
        if (!LookUp(write.id, now))
            return "The client with Id " + write.id + " is no longer in the table.\n";
        return "The client with Id " + write.id + " was not deleted" + never;
    case SeveralDeleted:
    case SeveralRestored:
        if (std::string fate = GroupFate(never); !fate.empty())
            return fate;
        break;
    default: // a client put back
        if (LookUp(write.id, now) && now == write.texts)
            return "The client with Id " + write.id + " is back in the table.\n";
        return "The client with Id " + write.id + " was not put back" + never;
    }
    return "What became of the statement cannot be told.\n";
}

// What the table says of several clients deleted or put back in one statement given up: how many
// of them it holds now. Empty when it could not say.
std::string ClientDatabase::GroupFate(const std::string& never) {
    const GivenUp& write = *givenUp_;
    const std::string array = IdArray(write.ids);
    const ResultHandle found = Run(Conn.get(), SelectBatch, {&array});
    if (PQresultStatus(found.get()) != PGRES_TUPLES_OK)
        return {};
    const auto count = static_cast<long>(write.ids.size());
    const long held = PQntuples(found.get());
    const std::string clients = std::to_string(count) + " clients";
    if (write.what == SeveralDeleted)
        return held == 0
                   ? "The " + clients + " are no longer in the table.\n"
                   : std::to_string(held) + " of the " + clients + " were not deleted" + never;
    return held == count
               ? "The " + clients + " are back in the table.\n"
               : std::to_string(count - held) + " of the " + clients + " were not put back" + never;
}

// A write's connection was given up with its outcome unknown: its server process is ended at
// once on a new connection, when one can be had within a few seconds, and the table asked what
// became of the write; otherwise before the next connection sends anything.
void ClientDatabase::NoteGivenUp(char what, const std::string& id, const ClientFields& texts,
                                 const ClientFields& before, Report& report,
                                 const std::vector<std::string>& ids) {
    givenUp_ = GivenUp{serverProcess_, what, id, ids, texts, before};
    if (givenUp_->process == 0) {
        givenUp_.reset();
        return;
    }
    std::string fate;
    if (OpenConnection(connectedTo_, true)) {
        fate = std::move(lateNews_);
        lateNews_.clear();
    }
    if (fate.empty()) {
        CloseConnection();
        fate = "The server could not be reached to end the statement's process; it will be ended "
               "before anything else is sent.\n";
    }
    if (report.Messages.empty())
        report.Messages.emplace_back();
    report.Messages.back() += fate;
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
    if (Revive()) {
        if (!lateNews_.empty())
            report.Messages.push_back("The statement given up earlier: " +
                                      std::exchange(lateNews_, {}));
        return true;
    }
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
// A failure with the server's code tolerated is Exists, and reported by nobody.
ClientDatabase::Outcome ClientDatabase::Execute(const char* sql, const char* failure,
                                                Report& report, std::string_view tolerated) {
    lastState_.clear();
    if (StopRequested(report))
        return Outcome::Cancelled;
    return Send(sql, failure, report, tolerated);
}

// A statement of the create's pair that must be made: a cancel asked for does not stop it, and
// one the server cancelled (the request reached it while the statement ran) is sent again. Only
// one request goes out for an operation, so the second goes through.
ClientDatabase::Outcome ClientDatabase::Finishing(const char* sql, const char* failure,
                                                  Report& report, std::string_view tolerated) {
    const bool cancelled = report.Cancelled;
    const Outcome outcome = Send(sql, failure, report, tolerated);
    if (outcome != Outcome::Cancelled)
        return outcome;
    report.Cancelled = cancelled;
    return Send(sql, failure, report, tolerated);
}

// Execute without looking at a cancel asked for before: the statement goes out whatever.
ClientDatabase::Outcome ClientDatabase::Send(const char* sql, const char* failure, Report& report,
                                             std::string_view tolerated) {
    lastState_.clear();
    const StatementResult result(*this, PQexec(Conn.get(), sql));
    if (result.Is(PGRES_COMMAND_OK))
        return Outcome::Done;
    if (result.CancelledAsAsked()) {
        report.Cancelled = true;
        return Outcome::Cancelled;
    }
    lastState_ = StateOf(result.get());
    if (!tolerated.empty() && lastState_ == tolerated)
        return Outcome::Exists;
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
    if (StopRequested(report))
        return std::nullopt;
    return ReadRows(order, report);
}

// ReadClients even after a cancel asked for: for the create that finishes its pair.
ReadResult ClientDatabase::ReadRows(SortOrder order, Report& report) {
    if (!settingsKnown_) {
        report.Messages.push_back(std::string(ReadFailed) + NoConnection);
        return std::nullopt;
    }
    // A read changes nothing, so one that lost its connection, or found the server going or
    // coming (a restart), runs again on a new connection, the server given time to come back:
    // a few seconds, backing off. A read lost twice more on connections that opened well is
    // something else, and fails.
    double deadline = 0; // from the first failure
    double delay = 0.1;
    for (int lost = 0;;) {
        std::string failure;
        bool again = false;
        if (Revive()) {
            if (!lateNews_.empty())
                report.Messages.push_back("The statement given up earlier: " +
                                          std::exchange(lateNews_, {}));
            std::string state;
            bool cancelled = false;
            ReadResult rows = ReadOnce(order, failure, state, cancelled);
            if (rows)
                return rows;
            if (cancelled) {
                report.Cancelled = true;
                return std::nullopt;
            }
            again = (PQstatus(Conn.get()) == CONNECTION_BAD || Restarting(state)) && ++lost < 3;
        } else {
            failure = OpenFailure();
            again = RestartingServer(failure);
        }
        if (again && deadline == 0)
            deadline = Now() + RestartWaitSeconds;
        if (!again || canceller_.Requested() || !BackOff(delay, deadline)) {
            if (StopRequested(report))
                return std::nullopt;
            report.Messages.push_back(ReadFailed + failure);
            return std::nullopt;
        }
        CloseConnection();
    }
}

// Waits delay seconds, or less when the deadline comes first, and doubles it up to a second;
// false when the deadline has passed or the user cancelled meanwhile.
bool ClientDatabase::BackOff(double& delay, double deadline) {
    const double until = std::min(Now() + delay, deadline);
    while (Now() < until) {
        if (canceller_.Requested())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    delay = std::min(delay * 2, 1.0);
    return Now() < deadline && !canceller_.Requested();
}

ReadResult ClientDatabase::ReadOnce(SortOrder order, std::string& failure, std::string& state,
                                    bool& cancelled) {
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
            state = StateOf(next);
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

bool ClientDatabase::Listen(Report& report) {
    listening_ = true;
    if (!Usable(ReadFailed, report))
        return false;
    const ResultHandle result = Run(Conn.get(), ListenToChanges, {});
    if (PQresultStatus(result.get()) == PGRES_COMMAND_OK)
        return true;
    report.Messages.push_back(ReadFailed + std::string(PQresultErrorMessage(result.get())));
    return false;
}

std::vector<Announcement> ClientDatabase::TakeAnnouncements() {
    std::vector<Announcement> taken;
    if (!Conn || PQstatus(Conn.get()) == CONNECTION_BAD)
        return taken;
    PQconsumeInput(Conn.get()); // a lost connection shows at the next statement
    const int own = PQbackendPID(Conn.get());
    while (PGnotify* note = PQnotifies(Conn.get())) {
        const std::unique_ptr<PGnotify, void (*)(void*)> owned(note, PQfreemem);
        const std::string_view text = note->extra ? note->extra : "";
        if (note->be_pid == own || std::strcmp(note->relname, ChangesChannel) != 0 || text.empty())
            continue;
        Announcement announcement;
        announcement.What = static_cast<Announcement::Kind>(text[0]);
        if (text.size() > 2)
            announcement.Id = std::string(text.substr(2));
        switch (announcement.What) {
        case Announcement::Added:
        case Announcement::Changed:
        case Announcement::Deleted:
            if (announcement.Id.empty())
                continue;
            break;
        case Announcement::Created:
        case Announcement::Dropping:
            break;
        default:
            continue; // a kind this copy does not know
        }
        taken.push_back(std::move(announcement));
    }
    return taken;
}

bool ClientDatabase::ListenQuietly() {
    if (!settingsKnown_)
        return false;
    if (!listening_) {
        Report unused; // the next operation finds the same failure and says it
        return Listen(unused);
    }
    if (Conn && StillOpen(Conn.get()))
        return true;
    // Quick: the window's next command waits behind this attempt.
    return OpenConnection(connectedTo_ ? connectedTo_ : DBName_, true);
}

void ClientDatabase::LeaveDropped() {
    CloseConnection();
    DBState_ = DBNotCreated;
    DBName_ = TemplateDBName;
    connectedTo_ = TemplateDBName;
    OpenConnection(DBName_, true);
}

void ClientDatabase::JoinCreated() {
    DBState_ = DBCreated;
    DBName_ = ClientsDBName;
    OpenConnection(DBName_, true);
}

bool ClientDatabase::WaitForAnnouncements(int ms) {
    pollfd waiting[2] = {{Conn ? PQsocket(Conn.get()) : -1, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(waiting, 2, ms) <= 0)
        return false;
    if (waiting[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read(wake_, &count, sizeof count);
    }
    return (waiting[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void ClientDatabase::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto put = ::write(wake_, &one, sizeof one);
}

std::optional<Fetched> ClientDatabase::FetchClients(const std::vector<std::string>& ids,
                                                    Report& report) {
    if (StopRequested(report) || !Usable(ReadFailed, report))
        return std::nullopt;
    const std::string array = IdArray(ids);
    const StatementResult result(*this, ExecuteWithTexts(SelectBatch, {&array}));
    if (!result.Is(PGRES_TUPLES_OK)) {
        if (result.CancelledAsAsked())
            report.Cancelled = true;
        else
            result.AddFailure(ReadFailed, report);
        return std::nullopt;
    }
    Fetched fetched;
    AppendRows(fetched.Rows, result.get());
    std::unordered_set<std::string_view> present;
    for (int r = 0; r < fetched.Rows.Count(); ++r)
        present.insert(fetched.Rows.Cell(ClientField::Id, r));
    for (const std::string& id : ids)
        if (!present.contains(id))
            fetched.Gone.push_back(id);
    return fetched;
}

// Why a change of a row does not start: a cancel that came first, or no connection to be had.
std::optional<Change> ClientDatabase::NotStarted(const char* failure, Report& report) {
    if (StopRequested(report))
        return Change::Cancelled;
    if (!Usable(failure, report))
        return Change::Failed;
    return std::nullopt;
}

// How a guarded statement meant to change the client with id ended. One that reached no row did
// not do what was asked, though the server calls it a success: the client is gone, or holds other
// texts now, which are looked up on a fresh snapshot for the user to see.
Change ClientDatabase::GuardedChange(pg_result* sent, const char* failure, const std::string& id,
                                     ClientFields* current, Report& report) {
    {
        const StatementResult result(*this, sent);
        if (result.Is(PGRES_TUPLES_OK)) {
            if (PQntuples(result.get()) > 0)
                return Change::Done;
        } else if (result.CancelledAsAsked()) {
            report.Cancelled = true;
            return Change::Cancelled;
        } else {
            result.AddFailure(failure, report);
            return Change::Failed;
        }
    }
    const StatementResult found(*this, ExecuteWithTexts(SelectClient, {&id}));
    if (!found.Is(PGRES_TUPLES_OK)) {
        found.AddFailure(failure, report);
        return Change::Failed;
    }
    if (PQntuples(found.get()) > 0) {
        ClientFields now = TextsOf(found.get());
        report.Messages.push_back(failure + std::string("Клиента с Id ") + id +
                                  " изменил другой пользователь: " + Quoted(now) + ".\n");
        if (current)
            *current = std::move(now);
        return Change::Conflict;
    }
    report.Messages.push_back(failure + std::string("Клиента с Id ") + id +
                              " больше нет в таблице.\n");
    return Change::NoRow;
}

Change ClientDatabase::DeleteClient(const std::string& id, const ClientFields& before,
                                    Report& report, ClientFields* current) {
    if (const auto early = NotStarted(DeleteFailed, report))
        return *early;
    const Change change =
        GuardedChange(ExecuteWithTexts(DeleteRow, {&id, &before[0], &before[1], &before[2]}),
                      DeleteFailed, id, current, report);
    if (change == Change::Failed && canceller_.Abandoned())
        NoteGivenUp(Announcement::Deleted, id, before, before, report);
    return change;
}

Change ClientDatabase::UpdateClient(const std::string& name, const std::string& phone,
                                    const std::string& address, const std::string& id,
                                    const ClientFields& before, Report& report,
                                    ClientFields* current) {
    if (const auto early = NotStarted(UpdateFailed, report))
        return *early;
    const Change change =
        GuardedChange(ExecuteWithTexts(UpdateRow, {&name, &phone, &address, &id, &before[0],
                                                   &before[1], &before[2]}),
                      UpdateFailed, id, current, report);
    if (change == Change::Failed && canceller_.Abandoned())
        NoteGivenUp(Announcement::Changed, id, {name, phone, address}, before, report);
    return change;
}

Change ClientDatabase::InsertClient(const std::string& name, const std::string& phone,
                                    const std::string& address, std::string& id, Report& report) {
    id.clear(); // a failed insertion has no row: its Id is an empty text
    if (const auto early = NotStarted(InsertFailed, report))
        return *early;
    {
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
    }
    if (canceller_.Abandoned())
        NoteGivenUp(Announcement::Added, {}, {name, phone, address}, {}, report);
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
    {
        const StatementResult result(*this,
                                     ExecuteWithTexts(RestoreRow, {&name, &phone, &address, &id}));
        if (result.Is(PGRES_TUPLES_OK))
            return Change::Done;
        if (result.CancelledAsAsked()) {
            report.Cancelled = true;
            return Change::Cancelled;
        }
        result.AddFailure(InsertFailed, report);
        if (StateOf(result.get()) == UniqueViolation) {
            report.Messages.back() += why + "этот Id уже занят другим клиентом.\n";
            return Change::Taken;
        }
    }
    if (canceller_.Abandoned())
        NoteGivenUp('R', id, {name, phone, address}, {}, report);
    else if (PQstatus(Conn.get()) == CONNECTION_BAD)
        report.Messages.back() += why + "соединение с сервером потеряно. Ctrl+Z можно повторить.\n";
    return Change::Failed;
}

namespace {

// The lines of a failure text about several clients: a line each for the first few, the rest
// counted, so that a box stays readable however many there are.
class ClientLines {
public:
    void Add(const std::string& line) {
        if (named_ < NamedClients) {
            text_ += line;
            ++named_;
        } else {
            ++more_;
        }
    }
    bool Empty() const { return named_ == 0; }
    std::string Text() const {
        return more_ == 0 ? text_ : text_ + "И ещё клиентов: " + std::to_string(more_) + ".\n";
    }

private:
    std::string text_;
    std::size_t named_ = 0;
    std::size_t more_ = 0;
};

// One field of every client's texts as an array literal for a parameter: every element in double
// quotes, with a backslash or a double quote in it escaped, so that no text can end its element
// or the array.
std::string FieldArray(const std::vector<ClientFields>& texts, std::size_t field) {
    std::string array = "{";
    for (const ClientFields& fields : texts) {
        if (array.size() > 1)
            array += ',';
        array += '"';
        for (const char c : fields[field]) {
            if (c == '\\' || c == '"')
                array += '\\';
            array += c;
        }
        array += '"';
    }
    return array + '}';
}

} // namespace

// How a statement that changes several clients ended: Done, with the Ids of the clients it
// reached in done; or Cancelled or Failed, for all of them.
Change ClientDatabase::GroupStatement(pg_result* sent, const char* failure,
                                      std::vector<std::string>& done, Report& report) {
    const StatementResult result(*this, sent);
    if (result.Is(PGRES_TUPLES_OK)) {
        for (int r = 0, count = PQntuples(result.get()); r < count; ++r)
            done.emplace_back(PQgetvalue(result.get(), r, 0));
        return Change::Done;
    }
    if (result.CancelledAsAsked()) {
        report.Cancelled = true;
        return Change::Cancelled;
    }
    result.AddFailure(failure, report);
    return Change::Failed;
}

Change ClientDatabase::DeleteClients(const std::vector<std::string>& ids,
                                     const std::vector<ClientFields>& befores, Report& report,
                                     std::vector<Change>& each,
                                     std::vector<ClientFields>& current) {
    each.assign(ids.size(), Change::Failed);
    current.assign(ids.size(), {});
    if (const auto early = NotStarted(DeleteFailed, report)) {
        std::fill(each.begin(), each.end(), *early);
        return *early;
    }
    const std::string idArray = IdsInOrder(ids), names = FieldArray(befores, 0),
                      phones = FieldArray(befores, 1), addresses = FieldArray(befores, 2);
    std::vector<std::string> gone;
    const Change change =
        GroupStatement(ExecuteWithTexts(DeleteRows, {&idArray, &names, &phones, &addresses}),
                       DeleteFailed, gone, report);
    if (change != Change::Done) {
        std::fill(each.begin(), each.end(), change);
        if (change == Change::Failed && canceller_.Abandoned())
            NoteGivenUp(SeveralDeleted, {}, {}, {}, report, ids);
        return change;
    }
    const std::unordered_set<std::string> deleted(gone.begin(), gone.end());
    std::vector<std::string> stayed;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (deleted.contains(ids[i]))
            each[i] = Change::Done;
        else
            stayed.push_back(ids[i]);
    }
    if (stayed.empty())
        return Change::Done;
    // The clients the statement did not reach are gone, or hold other texts now, which are looked
    // up on a fresh snapshot for the user to see.
    const std::string stayedArray = IdArray(stayed);
    const StatementResult found(*this, ExecuteWithTexts(SelectBatch, {&stayedArray}));
    if (!found.Is(PGRES_TUPLES_OK)) {
        found.AddFailure(DeleteFailed, report);
        return Change::Failed;
    }
    std::unordered_map<std::string, ClientFields> now;
    for (int r = 0, count = PQntuples(found.get()); r < count; ++r)
        now.emplace(PQgetvalue(found.get(), r, 3), TextsOf(found.get(), r));
    Change result = Change::NoRow;
    ClientLines lines;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (each[i] == Change::Done)
            continue;
        const auto held = now.find(ids[i]);
        if (held == now.end()) {
            each[i] = Change::NoRow;
            lines.Add("Клиента с Id " + ids[i] + " больше нет в таблице.\n");
            continue;
        }
        each[i] = result = Change::Conflict;
        current[i] = held->second;
        lines.Add("Клиента с Id " + ids[i] +
                  " изменил другой пользователь: " + Quoted(held->second) + ".\n");
    }
    report.Messages.push_back(DeleteFailed + lines.Text());
    return result;
}

Change ClientDatabase::RestoreClients(const std::vector<std::string>& ids,
                                      const std::vector<ClientFields>& texts, Report& report,
                                      std::vector<Change>& each) {
    each.assign(ids.size(), Change::Failed);
    const std::string why = "Клиентов (" + std::to_string(ids.size()) + ") нельзя вернуть: ";
    if (StopRequested(report)) {
        std::fill(each.begin(), each.end(), Change::Cancelled);
        return Change::Cancelled;
    }
    if (!Usable(InsertFailed, report)) {
        report.Messages.back() += why + "нет соединения с сервером. Ctrl+Z можно повторить.\n";
        return Change::Failed;
    }
    const std::string names = FieldArray(texts, 0), phones = FieldArray(texts, 1),
                      addresses = FieldArray(texts, 2), idArray = IdsInOrder(ids);
    std::vector<std::string> back;
    const Change change =
        GroupStatement(ExecuteWithTexts(RestoreRows, {&names, &phones, &addresses, &idArray}),
                       InsertFailed, back, report);
    if (change == Change::Cancelled)
        std::fill(each.begin(), each.end(), Change::Cancelled);
    if (change == Change::Failed) {
        if (canceller_.Abandoned())
            NoteGivenUp(SeveralRestored, {}, {}, {}, report, ids);
        else if (PQstatus(Conn.get()) == CONNECTION_BAD)
            report.Messages.back() +=
                why + "соединение с сервером потеряно. Ctrl+Z можно повторить.\n";
    }
    if (change != Change::Done)
        return change;
    const std::unordered_set<std::string> restored(back.begin(), back.end());
    ClientLines taken;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        each[i] = restored.contains(ids[i]) ? Change::Done : Change::Taken;
        if (each[i] == Change::Taken)
            taken.Add("Клиента с Id " + ids[i] +
                      " нельзя вернуть: этот Id уже занят другим "
                      "клиентом.\n");
    }
    if (taken.Empty())
        return Change::Done;
    report.Messages.push_back(InsertFailed + taken.Text());
    return Change::Taken;
}

// Announces the database's creation or its coming drop on conn; false when it could not.
bool ClientDatabase::Announce(pg_conn* conn, char what) {
    const std::string kind(1, what);
    return PQresultStatus(Run(conn, AnnounceState, {&kind}).get()) == PGRES_TUPLES_OK;
}

// Waits up to seconds for the client sessions other than this one on dbName to go; true once
// none is left.
bool ClientDatabase::WaitForOthersToLeave(const char* dbName, double seconds) {
    const std::string name = dbName;
    for (const double until = Now() + seconds;;) {
        const long others = CountOf(Run(Conn.get(), OthersConnected, {&name}));
        if (others <= 0)
            return others == 0;
        if (Now() > until || canceller_.Requested())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

CreateResult ClientDatabase::CreateDatabaseAndTable(SortOrder order, Report& report) {
    if (DBState_ != DBNotCreated) {
        report.Messages.emplace_back(AlreadyCreatedMessage);
        return {};
    }
    if (StopRequested(report) || !Usable(DatabaseCreationFailed, report))
        return {};
    // A database there already, without its table or with it (a create that stopped part way,
    // another copy's, one made by hand), is finished rather than refused.
    const Outcome database =
        Execute(CreateDatabase, DatabaseCreationFailed, report, DuplicateDatabase);
    if (database != Outcome::Done && database != Outcome::Exists)
        return {};
    // The connection the database was created from stays open to announce the finished pair to
    // the copies that have none, which listen there.
    canceller_.Attach(nullptr);
    const ConnHandle creator = std::move(Conn);
    // Once the database exists, a cancel no longer stops the create: the table, its sample row and
    // the read are made all the same, and DBState becomes 1. Stopping here would leave a database
    // without its table while the program says nothing exists (DBState 0); dropping it again
    // could fail in turn (another copy already on it) and leave the same. Finishing takes two
    // quick statements on a database nobody else uses yet, and a later create finishes a half
    // pair found there the same way.
    // A failed reconnection is reported, and the table statement fails after it.
    if (!OpenConnection(ClientsDBName))
        report.Messages.push_back(ConnectionFailed + OpenFailure());
    const Outcome table = Finishing(CreateTable, TableCreationFailed, report, DuplicateTable);
    if (table != Outcome::Done && table != Outcome::Exists)
        return {};
    // From here the table exists, whatever follows.
    CreateResult result;
    std::string sampleRow;
    CodePageToUTF8(InsertSampleRow, 1251, sampleRow);
    // A table found there keeps its rows as they are.
    if (table == Outcome::Done)
        Finishing(sampleRow.c_str(), InsertFailed, report);
    result.Rows = ReadRows(order, report);
    Announce(creator.get(), Announcement::Created);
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
    const double deadline = Now() + OthersLeaveSeconds;
    bool tableGone = DBState_ != DBCreated;
    if (DBState_ == DBCreated) {
        // The other copies are told first, so that they close their connections and empty their
        // grids: a database in use cannot be dropped.
        if (PQstatus(Conn.get()) == CONNECTION_OK && Announce(Conn.get(), Announcement::Dropping))
            WaitForOthersToLeave(ClientsDBName, OthersLeaveSeconds);
        const Outcome table = Execute(DropTable, TableDeletionFailed, report);
        if (table == Outcome::Cancelled)
            return {false, true};
        tableGone = table == Outcome::Done || lastState_ == UndefinedTable;
    }
    // The database is dropped from another one: never from itself.
    DBName_ = TemplateDBName;
    if ((connectedTo_ != TemplateDBName || PQstatus(Conn.get()) != CONNECTION_OK) &&
        !OpenConnection(DBName_))
        report.Messages.push_back(ConnectionFailed + OpenFailure());
    // Copies that have not gone within a few seconds (an older copy that does not listen, another
    // program) have their sessions ended by the server as a last resort: they were told, and a
    // database left half dropped would fail them all the same. PostgreSQL before 13 has no such
    // drop: the refusal is reported and the database stays.
    WaitForOthersToLeave(ClientsDBName, std::max(0.5, deadline - Now()));
    if (Execute(DropDatabase, DatabaseDeletionFailed, report, ObjectInUse) == Outcome::Exists) {
        if (PQserverVersion(Conn.get()) >= 130000)
            Execute(DropDatabaseForce, DatabaseDeletionFailed, report);
        else
            Execute(DropDatabase, DatabaseDeletionFailed, report);
    }
    DBState_ = StateOnServer(tableGone);
    if (DBState_ == DBCreated) {
        DBName_ = ClientsDBName;
        OpenConnection(DBName_);
    }
    return {true, false};
}

// The state the server is in after a drop: 1 only while the database is there with its table.
// A database left without its table counts as not created: a create finishes it.
std::int32_t ClientDatabase::StateOnServer(bool tableGone) {
    if (tableGone)
        return DBNotCreated;
    const long databases = CountOf(Run(Conn.get(), DatabaseExists, {}));
    return databases == 0 ? DBNotCreated : DBCreated;
}

} // namespace vx
