// The private server of the test command, as the database tests meet it: reached through libpq's
// own defaults, over a Unix socket only; and through the stalling proxy, a network that stops
// forwarding.
#include "db/ClientDatabase.h"
#include "tests/support/DbSupport.h"
#include "tests/support/StallingProxy.h"

#include <QProcess>
#include <QtTest>
#include <csignal>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>

using namespace vx;

namespace {

// The proxy as a test drives it: an object of this process, or the program the shell tests start,
// ordered by signals. End() closes every connection: Cut(), or the end of the program.
class Proxy {
public:
    virtual ~Proxy() = default;
    virtual int Port() = 0;
    virtual bool Stall() = 0;
    virtual bool Resume() = 0;
    virtual bool End() = 0;
};

class InProcess : public Proxy {
public:
    int Port() override { return proxy_.port(); }
    bool Stall() override { return proxy_.Stall(), true; }
    bool Resume() override { return proxy_.Resume(), true; }
    bool End() override { return proxy_.Cut(), true; }

private:
    test::StallingProxy proxy_;
};

class Program : public Proxy {
public:
    Program() {
        process_.start(VX_STALLING_PROXY,
                       {QString::fromStdString(test::StallingProxy::TestServerSocket())});
        port_ = Line().toInt();
    }
    int Port() override { return port_; }
    bool Stall() override { return Signal(SIGUSR1) && Line() == "stalled"; }
    bool Resume() override { return Signal(SIGUSR2) && Line() == "resumed"; }
    bool End() override {
        return Signal(SIGTERM) && process_.waitForFinished(10000) &&
               process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

private:
    bool Signal(int signal) {
        return ::kill(static_cast<pid_t>(process_.processId()), signal) == 0;
    }
    // The program's next line of output; empty when none comes within 10 s.
    QByteArray Line() {
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        return process_.readLine().trimmed();
    }

    QProcess process_;
    int port_ = 0;
};

// What the first field of sql's first row is, through conn; the error text when it fails.
QByteArray Value(PGconn* conn, const char* sql) {
    const ResultHandle result = OwnResult(PQexec(conn, sql));
    return PQresultStatus(result.get()) == PGRES_TUPLES_OK ? PQgetvalue(result.get(), 0, 0)
                                                           : PQresultErrorMessage(result.get());
}

// Whether the answer to what conn sent has come whole within ms.
bool Answered(PGconn* conn, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (PQconsumeInput(conn) && PQisBusy(conn)) {
        pollfd readable{PQsocket(conn), POLLIN, 0};
        const qint64 left = ms - waited.elapsed();
        if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0)
            return false;
    }
    return !PQisBusy(conn);
}

// Carries on a connection begun by PQconnectStartParams for up to ms, waiting on its socket as
// PQconnectPoll last asked; what PQconnectPoll says at the end.
PostgresPollingStatusType Drive(PGconn* conn, PostgresPollingStatusType& last, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (last == PGRES_POLLING_READING || last == PGRES_POLLING_WRITING) {
        const short event = last == PGRES_POLLING_READING ? POLLIN : POLLOUT;
        pollfd ready{PQsocket(conn), event, 0};
        const qint64 left = ms - waited.elapsed();
        if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0)
            break;
        last = PQconnectPoll(conn);
    }
    return last;
}

// A table of template1 that a statement sent during the stall creates; gone before and after.
class Probe {
public:
    Probe() { Drop(); }
    ~Probe() { Drop(); }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    static std::string Count() {
        return test::Sql("template1",
                         "SELECT count(*) FROM pg_class WHERE relname = 'stalled_probe'");
    }

private:
    static void Drop() { test::Sql("template1", "DROP TABLE IF EXISTS stalled_probe"); }
};

} // namespace

class TestServerTest : public QObject {
    Q_OBJECT
private slots:
    void reachedThroughLibpqDefaults();
    void stallingProxyHoldsEveryByte_data();
    void stallingProxyHoldsEveryByte();
};

void TestServerTest::reachedThroughLibpqDefaults() {
    VX_REQUIRE_TEST_SERVER();
    const ConnHandle conn(PQsetdbLogin("", "", nullptr, nullptr, "template1", "", ""));
    QCOMPARE(PQstatus(conn.get()), CONNECTION_OK);
    const ResultHandle result = OwnResult(PQexec(conn.get(), "SHOW listen_addresses"));
    QCOMPARE(PQresultStatus(result.get()), PGRES_TUPLES_OK);
    QCOMPARE(QByteArray(PQgetvalue(result.get(), 0, 0)), QByteArray()); // no TCP listener
    QVERIFY(QByteArray(PQhost(conn.get())).startsWith('/'));            // a socket folder
}

void TestServerTest::stallingProxyHoldsEveryByte_data() {
    QTest::addColumn<bool>("program");
    QTest::newRow("in the test") << false;
    QTest::newRow("as a program") << true;
}

// Through the proxy the server answers; stalled, it hears and answers nothing, and takes no new
// connection, until the proxy resumes and delivers everything that waited.
void TestServerTest::stallingProxyHoldsEveryByte() {
    QFETCH(bool, program);
    VX_REQUIRE_TEST_SERVER();
    const Probe probe;
    const std::unique_ptr<Proxy> proxy =
        program ? std::unique_ptr<Proxy>(new Program) : std::make_unique<InProcess>();
    QVERIFY(proxy->Port() > 0);
    const std::string port = std::to_string(proxy->Port());
    const char* const keys[] = {"host", "port", "dbname", "connect_timeout", nullptr};
    const char* const values[] = {"127.0.0.1", port.c_str(), "template1", "10", nullptr};
    const ConnHandle reader(PQconnectdbParams(keys, values, 0));
    const ConnHandle writer(PQconnectdbParams(keys, values, 0));
    QVERIFY2(PQstatus(reader.get()) == CONNECTION_OK, PQerrorMessage(reader.get()));
    QVERIFY2(PQstatus(writer.get()) == CONNECTION_OK, PQerrorMessage(writer.get()));
    QCOMPARE(Value(reader.get(), "SELECT 'through'"), QByteArray("through"));

    QVERIFY(proxy->Stall());
    QVERIFY(PQsendQuery(reader.get(), "SELECT 42"));
    QVERIFY(PQsendQuery(writer.get(), "CREATE TABLE stalled_probe ()"));
    const ConnHandle late(PQconnectStartParams(keys, values, 0));
    QVERIFY(late && PQstatus(late.get()) != CONNECTION_BAD);
    PostgresPollingStatusType lateState = PGRES_POLLING_WRITING;
    QVERIFY(!Answered(reader.get(), 1000));
    QCOMPARE(Drive(late.get(), lateState, 300), PGRES_POLLING_READING); // for the server's word
    QCOMPARE(Probe::Count(), std::string("0\n"));

    QVERIFY(proxy->Resume());
    QVERIFY(Answered(reader.get(), 10000));
    const ResultHandle answer = OwnResult(PQgetResult(reader.get()));
    QCOMPARE(QByteArray(PQgetvalue(answer.get(), 0, 0)), QByteArray("42"));
    QVERIFY(!OwnResult(PQgetResult(reader.get())));
    QVERIFY(Answered(writer.get(), 10000));
    QCOMPARE(PQresultStatus(OwnResult(PQgetResult(writer.get())).get()), PGRES_COMMAND_OK);
    QVERIFY(!OwnResult(PQgetResult(writer.get())));
    QCOMPARE(Probe::Count(), std::string("1\n"));
    QCOMPARE(Drive(late.get(), lateState, 10000), PGRES_POLLING_OK);
    QCOMPARE(Value(late.get(), "SELECT 'late'"), QByteArray("late"));

    // Cut, or the program ended: every connection through it is closed.
    QVERIFY(proxy->End());
    for (PGconn* conn : {reader.get(), writer.get(), late.get()}) {
        QVERIFY(Value(conn, "SELECT 1") != "1");
        QCOMPARE(PQstatus(conn), CONNECTION_BAD);
    }
}

QTEST_GUILESS_MAIN(TestServerTest)
#include "tst_testserver.moc"
