// The private server of the test command, as the database tests meet it: reached through libpq's
// own defaults, over a Unix socket only.
#include "db/ClientDatabase.h"
#include "tests/support/DbSupport.h"

#include <QtTest>
#include <libpq-fe.h>

using namespace vx;

class TestServerTest : public QObject {
    Q_OBJECT
private slots:
    void reachedThroughLibpqDefaults();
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

QTEST_GUILESS_MAIN(TestServerTest)
#include "tst_testserver.moc"
