// What the database tests share: the private PostgreSQL server of the test command, reached
// through libpq's own defaults, and the ways the tests take it away from the program.
#pragma once

#include "db/ClientDatabase.h"
#include "db/DatabaseSession.h"
#include "tests/support/CoreSupport.h"

#include <memory>
#include <string>

namespace vx::test {

// Lets the event loop run until the session has no operation running and has delivered the
// outcome of the last; false when that takes longer than a minute.
bool WaitForSession(DatabaseSession& session);

// Runs sql in dbName on the test server, apart from the program's connection, through libpq's
// defaults. Returns the rows, one line each with the fields joined by '|'; a failure fails the
// test through qFatal unless mayFail is set, when the error text is returned instead.
std::string Sql(const char* dbName, const std::string& sql, bool mayFail = false);

// Every client of the table as the server holds it, by Id: name, phone, address, Id, a line each.
std::string ClientsById();

// Puts the clients of the program's table behind a view whose rows come in the order of an index
// on the name, each made as it is sent, with a pause of pauseSeconds after each Id that is a
// multiple of every: a read takes its time and its rows come while it runs. With failFrom, the
// row whose Id passes it fails the read. The reading connection must be opened with
// PGOPTIONS="-c enable_sort=off" (SlowReadOptions), so that the rows are not sorted first.
void SlowReads(int every, double pauseSeconds, int failFrom = 0);
inline constexpr const char* SlowReadOptions = "-c enable_sort=off";

// The server without the program's database, as every database test starts.
void DropClientsDatabase();

// Writes the designed layout into the current folder, its state saying that the database and the
// table are created: the next start reaches for the program's database.
void SaveCreatedLayout();

// The host and port lines that reach the test server, for an options file.
std::string TestServerOptions();

// Empty when libpq's defaults reach the test server; otherwise why not.
std::string TestServerProblem();

// A second user's session that holds tb_clients of the program's database locked against every
// other use, for its lifetime or until Release().
class LockedTable {
public:
    LockedTable();
    ~LockedTable();
    LockedTable(const LockedTable&) = delete;
    LockedTable& operator=(const LockedTable&) = delete;
    void Release();

private:
    ConnHandle conn_;
};

// Another desk's own libpq connection to the program's database (or to dbName), open for its
// lifetime: it changes the table as another user would, and holds the database in use.
class OtherDesk {
public:
    explicit OtherDesk(const char* dbName = ClientsDBName);
    OtherDesk(const OtherDesk&) = delete;
    OtherDesk& operator=(const OtherDesk&) = delete;
    // Runs sql; the rows as Sql() gives them. A failure fails the test unless mayFail is set.
    std::string Sql(const std::string& sql, bool mayFail = false);
    // Whether its connection still answers.
    bool Open();

private:
    ConnHandle conn_;
};

// Another copy of the program's connection record, connected through libpq's defaults to the
// program's database (or as state says): what it changes it announces as a copy does. A
// connection that fails fails the test through qFatal.
std::unique_ptr<ClientDatabase> OtherCopy(std::int32_t state = DBCreated);

// A listener on the loopback address that takes connections and never answers, as a hung machine
// would. Listens for its lifetime.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Stops or starts the test command's server ("stop", "start"); false when this run cannot.
bool ControlServer(const char* what);

// A TCP port of the loopback address that nothing listens on: a connection there is refused.
int UnusedPort();

// The test server with its postmaster stopped for the object's lifetime: open sessions go on,
// new connections get no answer. The test command names the server in VX_TEST_CLUSTER.
class PausedServer {
public:
    PausedServer();
    ~PausedServer();
    PausedServer(const PausedServer&) = delete;
    PausedServer& operator=(const PausedServer&) = delete;
    bool paused() const { return pid_ > 0; }

private:
    long pid_ = 0;
};

} // namespace vx::test

// Fails the test (never skips it) when the private server of the test command is not reachable.
#define VX_REQUIRE_TEST_SERVER()                                                                   \
    do {                                                                                           \
        const std::string problem_ = vx::test::TestServerProblem();                                \
        if (!problem_.empty())                                                                     \
            QFAIL(                                                                                 \
                ("no test server (run the tests through scripts/test.sh): " + problem_).c_str());  \
    } while (false)
