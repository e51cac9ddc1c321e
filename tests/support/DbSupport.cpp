/*
 * Works on the test's PostgreSQL server from outside the program, through libpq connections of its
 * own, and imitates what can go wrong there: locks, slow or failing reads, a silent host, a
 * stopped postmaster. Sql opens a connection for each call, while OtherDesk and LockedTable keep
 * theirs open and so count as other users. The classes that disturb the server or hold a port undo
 * it in their destructors. A step that a test cannot do without ends in qFatal, so callers need
 * not check for it.
 */
#include "tests/support/DbSupport.h"

#include "core/LayoutFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <arpa/inet.h>
#include <csignal>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vx::test {

bool WaitForSession(DatabaseSession& session) {
    QElapsedTimer waited;
    waited.start();
    // What the outcome sets in motion may be another operation (a merge of what another user
    // changed meanwhile): that one is waited for too.
    do {
        // Both loops share one timer, so a chain of operations gets a minute in all, not a minute
        // each.
        while (session.Busy() && waited.elapsed() < 60000)
            QTest::qWait(5);
        // Delivers an outcome still queued after Busy turned false; if that starts another
        // operation, the outer loop goes round again.
        QCoreApplication::processEvents();
    } while (session.Busy() && waited.elapsed() < 60000);
    return !session.Busy();
}

namespace {

// PQexec takes several statements in one text and gives the result of the last, so only its rows
// are returned. SELECT 1, 2 gives "1|2" and a line end; a command without rows gives an empty
// text. A NULL field looks the same as an empty one.
std::string SqlOn(PGconn* conn, const std::string& sql, bool mayFail) {
    const ResultHandle result = OwnResult(PQexec(conn, sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        if (mayFail)
            return PQresultErrorMessage(result.get());
        qFatal("%s: %s", sql.c_str(), PQresultErrorMessage(result.get()));
    }
    std::string rows;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        for (int field = 0; field < PQnfields(result.get()); ++field) {
            if (field)
                rows += '|';
            rows += PQgetvalue(result.get(), row, field);
        }
        rows += '\n';
    }
    return rows;
}

} // namespace

std::string Sql(const char* dbName, const std::string& sql, bool mayFail) {
    const ConnHandle conn(PQsetdbLogin("", "", nullptr, nullptr, dbName, "", ""));
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        if (mayFail)
            return PQerrorMessage(conn.get());
        qFatal("test server: %s", PQerrorMessage(conn.get()));
    }
    return SqlOn(conn.get(), sql, mayFail);
}

OtherDesk::OtherDesk(const char* dbName)
    : conn_(PQsetdbLogin("", "", nullptr, nullptr, dbName, "", "")) {
    if (PQstatus(conn_.get()) != CONNECTION_OK)
        qFatal("the other desk cannot connect: %s", PQerrorMessage(conn_.get()));
}

std::string OtherDesk::Sql(const std::string& sql, bool mayFail) {
    return SqlOn(conn_.get(), sql, mayFail);
}

// On a lost connection the error text comes back instead of the row, so the comparison is false
// and the test goes on.
bool OtherDesk::Open() {
    return Sql("SELECT 1", true) == "1\n";
}

std::unique_ptr<ClientDatabase> OtherCopy(std::int32_t state) {
    auto copy = std::make_unique<ClientDatabase>();
    // The state comes first, because it says which database Connect is to reach.
    copy->RestoreState(state);
    Failure failure;
    if (!copy->Connect("", "", failure))
        qFatal("the other copy cannot connect: %s", failure.explanation.c_str());
    return copy;
}

void DropClientsDatabase() {
    // Sent through template1, since a session cannot drop the database it is connected to. FORCE
    // ends the sessions others still hold there, which would otherwise make the drop fail.
    Sql("template1", "DROP DATABASE IF EXISTS db_company_management WITH (FORCE)");
}

void SaveCreatedLayout() {
    Layout created = DesignedLayout;
    // Value 9 of the layout holds the state; the other values stay as designed.
    created[9] = DBCreated;
    LayoutFile::Save(created);
}

std::string TestServerOptions() {
    return qEnvironmentVariable("PGHOST").toStdString() + "\r\n" +
           qEnvironmentVariable("PGPORT", "5432").toStdString() + "\r\n";
}

LockedTable::LockedTable()
    : conn_(PQsetdbLogin("", "", nullptr, nullptr, "db_company_management", "", "")) {
    // LOCK TABLE needs a transaction, and this one is never committed, so the lock lasts as long
    // as the connection. The mode keeps out plain SELECTs too. A failed connection also shows up
    // in the status checked below.
    const ResultHandle result =
        OwnResult(PQexec(conn_.get(), "BEGIN; LOCK TABLE tb_clients IN ACCESS EXCLUSIVE MODE"));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        qFatal("cannot lock tb_clients: %s", PQerrorMessage(conn_.get()));
}

LockedTable::~LockedTable() {
    Release();
}

void LockedTable::Release() {
    conn_.reset(); // the transaction ends with the session, and the lock with it
}

// Port 0 in the zeroed address lets the system choose a free port, which getsockname then reads
// back. Nothing calls accept: the system completes the connection from the backlog, and the client
// waits for a reply.
SilentListener::SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        qFatal("cannot listen on the loopback address");
    port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
    ::close(fd_);
}

// The variable names a script that bash runs with what as its argument. An unset variable and an
// exit code other than 0 both give false.
bool ControlServer(const char* what) {
    const QString control = qEnvironmentVariable("VX_TEST_SERVER_CONTROL");
    return !control.isEmpty() && QProcess::execute("bash", {control, what}) == 0;
}

int UnusedPort() {
    const SilentListener taken; // a port the system gave out, free again once it closes
    return taken.port();
}

PausedServer::PausedServer() {
    QFile pidFile(qEnvironmentVariable("VX_TEST_CLUSTER") + "/data/postmaster.pid");
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    // The first line of the file is the postmaster's process id; text that is no number becomes 0.
    // The check for a positive value matters, because kill would send the signal to a whole
    // process group for 0 or most negative numbers.
    pid_ = QString::fromLatin1(pidFile.readLine()).trimmed().toLong();
    if (pid_ <= 0 || ::kill(static_cast<pid_t>(pid_), SIGSTOP) != 0)
        pid_ = 0;
}

PausedServer::~PausedServer() {
    if (pid_ > 0)
        ::kill(static_cast<pid_t>(pid_), SIGCONT);
}

std::string TestServerProblem() {
    // Empty texts let libpq apply its defaults: PGHOST, PGPORT and PGUSER of the test command.
    PGconn* conn = PQsetdbLogin("", "", nullptr, nullptr, "template1", "", "");
    const ConnHandle owner(conn);
    if (PQstatus(conn) == CONNECTION_OK)
        return {};
    return PQerrorMessage(conn);
}

// Takes the table's name for a view, so the program's own SELECT runs unchanged through slowed().
// With every 100, pauseSeconds 0.5 and failFrom 250, the read sleeps half a second at Ids 100 and
// 200 and fails at the first row whose Id is above 250, wherever the name order puts it. every
// must not be 0, as the server rejects the division. It works once per database: a second call
// finds stored_clients already there.
void SlowReads(int every, double pauseSeconds, int failFrom) {
    const std::string failure =
        failFrom > 0 ? "IF id > " + std::to_string(failFrom) +
                           " THEN RAISE EXCEPTION 'row % cannot be read', id; END IF; "
                     : "";
    Sql("db_company_management",
        "ALTER TABLE tb_clients RENAME TO stored_clients;"
        "CREATE INDEX ON stored_clients ( vcName );"
        "CREATE FUNCTION slowed(id integer) RETURNS integer LANGUAGE plpgsql STABLE AS $$ BEGIN " +
            failure + "IF id % " + std::to_string(every) + " = 0 THEN PERFORM pg_sleep(" +
            std::to_string(pauseSeconds) +
            "); END IF; RETURN id; END $$;"
            "CREATE VIEW tb_clients AS SELECT vcName, vcPhone, vcAddress, slowed(Id) AS Id "
            "FROM stored_clients");
}

std::string ClientsById() {
    return Sql("db_company_management",
               "SELECT vcName, vcPhone, vcAddress, Id FROM tb_clients ORDER BY Id");
}

} // namespace vx::test
