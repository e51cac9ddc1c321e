// Two copies of the program on one database, each with its own connection: what one adds,
// changes, deletes, drops or creates reaches the other without a read there, and neither
// overwrites what it never saw.
#include "db/DatabaseSession.h"
#include "table/ClientTable.h"
#include "tests/support/GuiSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace vx;

namespace {

// One copy of the program: its own session, its client table, and what the table said.
class Desk {
public:
    explicit Desk(std::int32_t state = DBCreated) {
        table.RestoreState(state);
        std::string failure;
        if (!table.Connect("", "", SortOrder::Name, failure))
            qFatal("%s", failure.c_str());
        if (table.Running() != Operation::None)
            Finish();
    }

    Outcome Finish() { return test::WaitForOutcome(finished); }
    // The rows in their order, "name|phone|address|Id" each.
    QStringList Rows() const { return test::RowLines(table); }

    DatabaseSession session;
    ClientTable table{&session};
    QSignalSpy finished{&table, &ClientTable::finished};
    QSignalSpy readsWanted{&table, &ClientTable::readWanted};
    QSignalSpy statesChanged{&table, &ClientTable::stateChanged};
};

// The database created by a first copy with Anna and Boris beside the sample row, and two copies
// that have read it.
class TwoDesks {
public:
    TwoDesks() {
        test::DropClientsDatabase();
        {
            Desk creator(DBNotCreated);
            creator.table.Create(SortOrder::Name);
            creator.Finish();
        }
        test::Sql("db_company_management", "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) "
                                           "VALUES ( 'Anna', '1', 'a' ), ( 'Boris', '2', 'b' )");
        a = std::make_unique<Desk>();
        b = std::make_unique<Desk>();
    }
    ~TwoDesks() {
        a.reset();
        b.reset();
        test::DropClientsDatabase();
    }

    std::unique_ptr<Desk> a;
    std::unique_ptr<Desk> b;
};

// Stops or starts the test command's server; false when this run cannot.
bool Server(const char* what) {
    const QString control = qEnvironmentVariable("VX_TEST_SERVER_CONTROL");
    return !control.isEmpty() && QProcess::execute("bash", {control, what}) == 0;
}

const QStringList Read{"Anna|1|a|2", "Boris|2|b|3", "ФИО|Номер телефона|Адрес|1"};

} // namespace

class SharingTest : public QObject {
    Q_OBJECT
private slots:
    void init() { VX_REQUIRE_TEST_SERVER(); }
    void changesReachTheOtherCopy_data();
    void changesReachTheOtherCopy();
    void staleDeleteKeepsTheOtherUsersTexts();
    void dropAndCreateReachEveryCopy();
    void restartedServerIsReadAgain();
    void hostileAnnouncementsChangeNothing_data();
    void hostileAnnouncementsChangeNothing();
    void falseCreateIsNotJoined();
    void stormOfAnnouncements();
    void newDeskFindsTheDatabase();
};

void SharingTest::changesReachTheOtherCopy_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("seen");
    QTest::newRow("an add") << "add" << (Read + QStringList{"Vera|3|c|4"});
    QTest::newRow("an edit") << "edit" << QStringList{"Anna|1|a|2", "Boris|22|bb|3", Read[2]};
    QTest::newRow("a delete") << "delete" << QStringList{"Anna|1|a|2", Read[2]};
    QTest::newRow("several deleted, then put back") << "delete several, undo" << Read;
}

// What one copy does shows in the other's rows without a read there.
void SharingTest::changesReachTheOtherCopy() {
    QFETCH(QString, change);
    QFETCH(QStringList, seen);
    TwoDesks desks;
    Desk& a = *desks.a;
    Desk& b = *desks.b;
    QCOMPARE(a.Rows(), Read);
    QCOMPARE(b.Rows(), Read);
    if (change == "add") {
        QVERIFY(a.table.Insert({"Vera", "3", "c"}));
    } else if (change == "edit") {
        QVERIFY(a.table.Update(1, {"Boris", "22", "bb"}));
    } else if (change == "delete") {
        QVERIFY(a.table.Delete(1));
    } else {
        QVERIFY(a.table.Delete(std::vector<int>{0, 1}));
        QCOMPARE(a.Finish().messages, std::vector<std::string>());
        QTRY_COMPARE(b.Rows(), QStringList{Read[2]});
        QVERIFY(a.table.UndoDelete());
        seen = {Read[2], "Anna|1|a|2", "Boris|2|b|3"}; // put back at the end, as added
    }
    QCOMPARE(a.Finish().messages, std::vector<std::string>());
    QTRY_COMPARE(b.Rows(), seen);
    QCOMPARE(b.finished.size(), 0); // no read, nor any other operation
    QCOMPARE(b.readsWanted.size(), 0);
}

// Copy A deletes a client that another user changed after A's last look, before A heard of it
// (the change made by hand here, so that no announcement reaches A first): A is told, the client
// keeps the other user's texts, and nothing A can undo brings the old texts back over them.
void SharingTest::staleDeleteKeepsTheOtherUsersTexts() {
    TwoDesks desks;
    Desk& a = *desks.a;
    test::Sql("db_company_management",
              "UPDATE tb_clients SET vcPhone = '22', vcAddress = 'bb' WHERE Id = 3");
    QVERIFY(a.table.Delete(1));
    const Outcome outcome = a.Finish();
    QCOMPARE(outcome.rowChange, Change::Conflict);
    QCOMPARE(outcome.messages.size(), std::size_t{1});
    QVERIFY2(outcome.messages[0].find("изменил другой пользователь") != std::string::npos,
             outcome.messages[0].c_str());
    QCOMPARE(a.Rows().value(1), QString("Boris|22|bb|3"));
    QCOMPARE(a.table.DeletedCount(), 0);
    QVERIFY(!a.table.UndoDelete());
    QCOMPARE(test::ClientsById(),
             std::string("ФИО|Номер телефона|Адрес|1\nAnna|1|a|2\nBoris|22|bb|3\n"));
}

// A drop by one copy closes the other's connection to the database, which then says there is
// none; a create from the other reaches the first, which reads the new table.
void SharingTest::dropAndCreateReachEveryCopy() {
    TwoDesks desks;
    Desk& a = *desks.a;
    Desk& b = *desks.b;
    QVERIFY(a.table.Drop());
    const Outcome dropped = a.Finish();
    QCOMPARE(dropped.messages, std::vector<std::string>());
    QCOMPARE(a.table.DBState(), DBNotCreated);
    QTRY_COMPARE(b.table.DBState(), DBNotCreated);
    QCOMPARE(b.Rows(), QStringList());
    QCOMPARE(b.statesChanged.size(), 1);
    QCOMPARE(test::Sql("postgres", "SELECT count(*) FROM pg_database WHERE datname = "
                                   "'db_company_management'"),
             std::string("0\n"));

    QVERIFY(b.table.Create(SortOrder::Name));
    QCOMPARE(b.Finish().messages, std::vector<std::string>());
    QCOMPARE(b.Rows(), QStringList{Read[2]});
    QTRY_COMPARE(a.table.DBState(), DBCreated);
    QCOMPARE(a.statesChanged.size(), 1);
    QTRY_COMPARE(a.readsWanted.size(), 1); // the window reads the new table as F5 does
}

// Announcements made while the connection was lost are missed: once it is back, the copy asks for
// the table to be read again, by itself.
void SharingTest::restartedServerIsReadAgain() {
    if (qEnvironmentVariableIsEmpty("VX_TEST_SERVER_CONTROL"))
        QFAIL("no control of the test server (run the tests through scripts/test.sh)");
    TwoDesks desks;
    Desk& a = *desks.a;
    QVERIFY(Server("stop"));
    QVERIFY(Server("start"));
    QTRY_VERIFY_WITH_TIMEOUT(a.readsWanted.size() == 1, 30000);
    QVERIFY(a.table.Read(SortOrder::Name));
    QCOMPARE(a.Finish().messages, std::vector<std::string>());
    QCOMPARE(a.Rows(), Read);
    QTest::qWait(200);
    QCOMPARE(a.readsWanted.size(), 1); // once: the read made the rows complete again
}

void SharingTest::hostileAnnouncementsChangeNothing_data() {
    QTest::addColumn<QString>("payload");
    for (const char* payload : {"U 4000000000", "U 2147483648", "U 0", "U -5", "U 007", "U 2 ",
                                "U 2,3", "U", "I ", "D x", "Q 2", "", "U\t2", "X", "C", "T 2"})
        QTest::newRow(*payload ? payload : "empty") << QString(payload);
}

// Anyone who can connect can send on the channel. What the program does not write is dropped; an
// Id past the table's range is no Id; a drop claimed while the database stays changes nothing a
// user sees. Real changes after any of them reach the other copy as before.
void SharingTest::hostileAnnouncementsChangeNothing() {
    QFETCH(QString, payload);
    TwoDesks desks;
    Desk& a = *desks.a;
    Desk& b = *desks.b;
    // B reads again when it is to, as its window does.
    QObject::connect(&b.table, &ClientTable::readWanted, &b.table,
                     [&b] { b.table.Read(SortOrder::Name); });
    QVERIFY(b.table.Delete(0)); // something to undo, which a false drop must not take away
    QCOMPARE(b.Finish().messages, std::vector<std::string>());
    QTRY_COMPARE(a.Rows(), (QStringList{Read[1], Read[2]}));
    test::OtherDesk hostile;
    hostile.Sql("NOTIFY tb_clients, '" + payload.toStdString() + "'");
    for (const char* phone : {"22", "23"}) {
        QVERIFY(a.table.Update(0, {"Boris", phone, "bb"}));
        QCOMPARE(a.Finish().messages, std::vector<std::string>());
        QTRY_COMPARE_WITH_TIMEOUT(
            b.Rows(), (QStringList{"Boris|" + QString(phone) + "|bb|3", Read[2]}), 20000);
    }
    QCOMPARE(b.table.DBState(), DBCreated);
    QCOMPARE(b.statesChanged.size(), 0);
    QCOMPARE(b.table.DeletedCount(), 1);
}

// A create claimed on "template1" while there is no database: the copy stays without one, and
// joins when a create really comes.
void SharingTest::falseCreateIsNotJoined() {
    test::DropClientsDatabase();
    Desk lone(DBNotCreated);
    test::OtherDesk hostile(TemplateDBName);
    hostile.Sql("NOTIFY tb_clients, 'C'");
    QTest::qWait(1500);
    QCOMPARE(lone.table.DBState(), DBNotCreated);
    QCOMPARE(lone.statesChanged.size(), 0);
    {
        Desk creator(DBNotCreated);
        QVERIFY(creator.table.Create(SortOrder::Name));
        QCOMPARE(creator.Finish().messages, std::vector<std::string>());
    }
    QTRY_COMPARE_WITH_TIMEOUT(lone.table.DBState(), DBCreated, 15000);
    QCOMPARE(lone.statesChanged.size(), 1);
    test::DropClientsDatabase();
}

// A storm of announcements, valid and not, naming more clients than a fetch takes: the copy
// reads the table instead, and goes on hearing the changes after it.
void SharingTest::stormOfAnnouncements() {
    TwoDesks desks;
    Desk& a = *desks.a;
    Desk& b = *desks.b;
    QObject::connect(&b.table, &ClientTable::readWanted, &b.table,
                     [&b] { b.table.Read(SortOrder::Name); });
    test::OtherDesk hostile;
    hostile.Sql("SELECT count(pg_notify('tb_clients', CASE g % 3 WHEN 0 THEN 'U ' || g WHEN 1 "
                "THEN 'junk ' || g ELSE 'U 9' || g || '0000000000' END)) FROM "
                "generate_series(1, 300000) AS g");
    QTRY_VERIFY_WITH_TIMEOUT(b.readsWanted.size() >= 1, 30000);
    QVERIFY(a.table.Update(1, {"Boris", "22", "bb"}));
    QCOMPARE(a.Finish().messages, std::vector<std::string>());
    QTRY_COMPARE_WITH_TIMEOUT(b.Rows(), (QStringList{"Anna|1|a|2", "Boris|22|bb|3", Read[2]}),
                              30000);
}

// A desk whose layout says the database is not created, started while another desk's database
// is there with its table: it works on it, its rows read, as if it had heard the create.
void SharingTest::newDeskFindsTheDatabase() {
    TwoDesks desks;
    Desk newcomer(DBNotCreated);
    QCOMPARE(newcomer.table.DBState(), DBCreated);
    QCOMPARE(newcomer.Rows(), Read);
    QVERIFY(desks.a->table.Update(0, {"Anna", "11", "a"}));
    QCOMPARE(desks.a->Finish().messages, std::vector<std::string>());
    QTRY_COMPARE(newcomer.Rows().value(0), QString("Anna|11|a|2"));
}

QTEST_MAIN(SharingTest)
#include "tst_sharing.moc"
