// The session against the real private server: operations that wait on a lock, on a stopped
// server process or on a restarted server are cancelled, finish or go on, and the rows show what
// the table holds.
#include "core/LayoutFile.h"
#include "db/DatabaseSession.h"
#include "gui/LoginDialog.h"
#include "gui/MainWindow.h"
#include "gui/ProgressWindow.h"
#include "table/ClientTable.h"
#include "tests/support/GuiSupport.h"
#include "tests/support/StallingProxy.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>
#include <memory>
#include <optional>

using namespace vx;

Q_DECLARE_METATYPE(std::string)

namespace {

// A session connected to the program's database with the sample row and two more clients, read
// into its rows: Anna (Id 2), Boris (Id 3), then the sample row.
class Connected {
public:
    Connected() {
        test::DropClientsDatabase();
        std::string failure;
        if (!session.Connect("", "", SortOrder::Name, failure))
            qFatal("%s", failure.c_str());
        session.Create(SortOrder::Name);
        Finish();
        test::Sql("db_company_management",
                  "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES "
                  "( 'Anna', '1', 'a' ), ( 'Boris', '2', 'b' )");
        session.Read(SortOrder::Name);
        Finish();
    }
    ~Connected() { test::DropClientsDatabase(); }

    // Waits for the running operation to end and returns its outcome.
    Outcome Finish() { return test::WaitForOutcome(finished); }
    // Lets the operation reach the server and wait there.
    void LetItWait() {
        QTest::qWait(300);
        if (!session.Busy())
            qFatal("the operation did not wait");
    }

    // The session's rows, "name|phone|address|Id" each.
    QStringList Rows() const { return test::RowLines(session); }

    DatabaseSession connection;
    ClientTable session{&connection};
    QSignalSpy finished{&session, &ClientTable::finished};
};

const QStringList Read{"Anna|1|a|2", "Boris|2|b|3", "ФИО|Номер телефона|Адрес|1"};
const char Table[] = "Anna|1|a|2\nBoris|2|b|3\nФИО|Номер телефона|Адрес|1\n";

std::string TableRows() {
    return test::Sql("db_company_management",
                     "SELECT vcName, vcPhone, vcAddress, Id FROM tb_clients ORDER BY vcName");
}

// The program started on a database and table made by hand, its first read done and its client
// table window shown (nobody logged in: the login dialog's "Выход" ends the program).
std::unique_ptr<test::ProgramFixture> StartOnMadeTable() {
    test::DropClientsDatabase();
    test::Sql("template1", "CREATE DATABASE db_company_management");
    test::Sql("db_company_management", "CREATE TABLE tb_clients ( vcName VARCHAR ( 128 ), "
                                       "vcPhone VARCHAR ( 16 ), vcAddress VARCHAR ( 256 ), Id "
                                       "SERIAL PRIMARY KEY )");
    auto program = std::make_unique<test::ProgramFixture>();
    test::SaveAccounts({{"Anna", "pw"}});
    test::SaveCreatedLayout();
    program->start();
    program->Wait();
    program->mainWindow().Show();
    return program;
}

// The DBState the layout file keeps.
std::int32_t SavedState() {
    LayoutFile saved;
    for (std::size_t value = 0; value + 1 < LayoutValues; ++value)
        (void)saved.Next();
    return saved.Next();
}

std::string DatabasesNamed() {
    return test::Sql("template1",
                     "SELECT count(*) FROM pg_database WHERE datname = 'db_company_management'");
}

// Stops or starts the test command's server; false when this run cannot.
bool Server(const char* what) {
    const QString control = qEnvironmentVariable("VX_TEST_SERVER_CONTROL");
    return !control.isEmpty() && QProcess::execute("bash", {control, what}) == 0;
}

} // namespace

class SessionTest : public QObject {
    Q_OBJECT
private slots:
    void init() { VX_REQUIRE_TEST_SERVER(); }
    void cancelledReadKeepsTheRows();
    void readShowsRowsAsTheyCome_data();
    void readShowsRowsAsTheyCome();
    void cancelledWriteChangesNothing_data();
    void cancelledWriteChangesNothing();
    void writeThatWaitedFinishes();
    void stoppedServerProcess();
    void closingCancelsWhatRuns();
    void closeWaitsForTheChange_data();
    void closeWaitsForTheChange();
    void createCancelledBetweenItsStatements();
    void serverRestartedBetweenCommands();
    void vanishedClient_data();
    void vanishedClient();
    void oneOperationAtATime();
    void waitedWorkRunsOnTheConnectionsThread();
    void givenUpWriteNeverLandsThroughAStalledNetwork();
    void cancelledChangeSaysSo();
    void lockHeldTooLongFailsTheStatement();
};

void SessionTest::cancelledReadKeepsTheRows() {
    Connected data;
    test::LockedTable locked;
    test::Sql("db_company_management", "SELECT 1"); // another user, not held up by the lock
    const int server = data.connection.ServerProcess();
    QVERIFY(data.session.Read(SortOrder::Phone));
    data.LetItWait();
    data.session.Cancel();
    // A read gives the window back at once: no box, the rows as they were.
    QVERIFY(!data.session.Busy());
    const Outcome outcome = data.Finish();
    QVERIFY(outcome.cancelled);
    QVERIFY(outcome.messages.empty());
    QVERIFY(!outcome.rowsRead);
    QCOMPARE(data.Rows(), Read);
    // The same connection serves the next command once the lock is gone.
    locked.Release();
    QVERIFY(data.session.Read(SortOrder::Phone));
    const Outcome next = data.Finish();
    QVERIFY(next.messages.empty() && next.rowsRead && !next.cancelled);
    QCOMPARE(data.Rows().value(0), QString("Anna|1|a|2"));
    QCOMPARE(data.connection.ServerProcess(), server);
    QCOMPARE(data.connection.LiveResults(), 0L);
}

void SessionTest::readShowsRowsAsTheyCome_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("read to its end") << "end";
    QTest::newRow("cancelled half-way: the rows as they were") << "cancel";
    QTest::newRow("failing half-way: the rows as they were, and a box") << "fail";
}

// The grid shows a read's first rows before its last has come; a read that does not end well puts
// back the rows it replaced.
void SessionTest::readShowsRowsAsTheyCome() {
    QFETCH(QString, end);
    // The rows come in the order of an index, each made as it is sent, slowed down a little.
    qputenv("PGOPTIONS", test::SlowReadOptions);
    Connected data;
    qunsetenv("PGOPTIONS");
    test::Sql("db_company_management",
              "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) SELECT 'Клиент ' || "
              "lpad(i::text, 5, '0'), '1', 'a' FROM generate_series(1, 20000) AS i");
    test::SlowReads(1000, 0.1, end == "fail" ? 15000 : 0);
    QVERIFY(data.session.Read(SortOrder::Name));
    QTRY_VERIFY_WITH_TIMEOUT(data.session.Count() > 3 || !data.session.Busy(), 10000);
    QVERIFY(data.session.Busy()); // the first screen shown, more to come
    // Then more, each time after the rows shown, before the last has come.
    const int first = data.session.Count();
    const QStringList firstRows = data.Rows();
    QTRY_VERIFY_WITH_TIMEOUT(data.session.Count() > first || !data.session.Busy(), 10000);
    QVERIFY(data.session.Busy());
    QVERIFY(data.session.Count() < 20003);
    QCOMPARE(data.Rows().mid(0, first), firstRows);
    if (end == "cancel")
        data.session.Cancel();
    const Outcome outcome = data.Finish();
    if (end == "end") {
        QVERIFY(outcome.rowsRead && outcome.messages.empty());
        QCOMPARE(data.session.Count(), 20003);
        QCOMPARE(data.Rows().value(2), QString("Клиент 00001|1|a|4"));
        return;
    }
    QCOMPARE(outcome.cancelled, end == "cancel");
    QCOMPARE(outcome.messages.size(), std::size_t(end == "fail" ? 1 : 0));
    QVERIFY(!outcome.rowsRead);
    QCOMPARE(data.Rows(), Read);
}

void SessionTest::cancelledWriteChangesNothing_data() {
    QTest::addColumn<QString>("write");
    QTest::newRow("insert") << "insert";
    QTest::newRow("update") << "update";
    QTest::newRow("delete") << "delete";
}

void SessionTest::cancelledWriteChangesNothing() {
    QFETCH(QString, write);
    Connected data;
    test::LockedTable locked;
    const ClientFields fields{"Vera", "3", "c"};
    if (write == "insert")
        QVERIFY(data.session.Insert(fields));
    else if (write == "update")
        QVERIFY(data.session.Update(1, fields));
    else
        QVERIFY(data.session.Delete(1));
    data.LetItWait();
    if (write == "update") // the grid shows the new texts while the server is asked
        QCOMPARE(data.Rows().value(1), QString("Vera|3|c|3"));
    data.session.Cancel();
    const Outcome outcome = data.Finish();
    QVERIFY(outcome.cancelled);
    QVERIFY(outcome.messages.empty());
    QCOMPARE(data.Rows(), Read); // the grid shows what the table holds
    locked.Release();
    QCOMPARE(TableRows(), std::string(Table));
}

void SessionTest::writeThatWaitedFinishes() {
    Connected data;
    test::LockedTable locked;
    QVERIFY(data.session.Update(0, {"Anna", "7", "z"}));
    data.LetItWait();
    QVERIFY(!data.session.Read(SortOrder::Name)); // one at a time
    locked.Release();
    const Outcome outcome = data.Finish();
    QVERIFY(!outcome.cancelled && outcome.messages.empty());
    QCOMPARE(data.Rows().value(0), QString("Anna|7|z|2"));
    QCOMPARE(test::Sql("db_company_management", "SELECT vcPhone FROM tb_clients WHERE Id = 2"),
             std::string("7\n"));
}

void SessionTest::stoppedServerProcess() {
    Connected data;
    const auto server = static_cast<pid_t>(data.connection.ServerProcess());
    QVERIFY(server > 0);
    // The server process of the program's connection stops: the read gets no answer, and the
    // cancel request none either.
    QCOMPARE(::kill(server, SIGSTOP), 0);
    QVERIFY(data.session.Read(SortOrder::Name));
    data.LetItWait();
    data.session.Cancel();
    QVERIFY(!data.session.Busy());
    QVERIFY(data.Finish().cancelled);
    // The next command waits for the stopped one to be given up, then goes on a new connection.
    test::Sql("db_company_management",
              "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES ( 'Vera', '3', 'c' )");
    QVERIFY(data.session.Read(SortOrder::Name));
    const Outcome next = data.Finish();
    ::kill(server, SIGCONT);
    QVERIFY2(next.messages.empty(), next.messages.empty() ? "" : next.messages[0].c_str());
    QVERIFY(next.rowsRead);
    QCOMPARE(data.Rows().size(), 4);
    QVERIFY(data.connection.ServerProcess() != server);
}

void SessionTest::closingCancelsWhatRuns() {
    const auto started = StartOnMadeTable();
    test::ProgramFixture& program = *started;
    MainWindow& window = program.mainWindow();
    test::LockedTable locked;
    QTest::mouseClick(test::Control<QPushButton>(&window, "btRead"), Qt::LeftButton);
    QTest::qWait(300);
    QVERIFY(program.state.Table.Busy());
    // "Выход" cancels the read, which changes nothing, and saves the state as it is; a change
    // would be waited for (closeWaitsForTheChange).
    QTest::mouseClick(test::Control<QPushButton>(&window, "btExit"), Qt::LeftButton);
    QVERIFY(program.app().Terminated());
    QVERIFY(program.boxes.messages.empty() && program.boxes.errors.empty());
    QCOMPARE(SavedState(), DBCreated);
    locked.Release();
    QCOMPARE(test::Sql("db_company_management", "SELECT count(*) FROM tb_clients"),
             std::string("0\n"));
    test::DropClientsDatabase();
}

void SessionTest::closeWaitsForTheChange_data() {
    QTest::addColumn<QString>("change");  // "insert" or "drop"
    QTest::addColumn<QString>("request"); // the close asked by "Выход", the window's frame or
                                          // the login dialog's "Выход" (every window)
    QTest::addColumn<bool>("cancel");     // "Отмена" pressed in the progress window meanwhile
    for (const char* request : {"btExit", "frame", "login"})
        for (const bool cancel : {false, true})
            QTest::addRow("insert, %s%s", request, cancel ? ", cancelled" : "")
                << "insert" << request << cancel;
    QTest::newRow("drop, btExit") << "drop"
                                  << "btExit" << false;
    QTest::newRow("drop, frame, cancelled") << "drop"
                                            << "frame" << true;
}

void SessionTest::closeWaitsForTheChange() {
    QFETCH(QString, change);
    QFETCH(QString, request);
    QFETCH(bool, cancel);
    const auto program = StartOnMadeTable();
    MainWindow& window = program->mainWindow();
    QWidget& progress = *program->windows.Progress;
    std::optional<test::LockedTable> locked(std::in_place);
    if (change == "insert")
        window.WriteRow(EditorMode::Add, {"Vera", "3", "c"});
    else
        test::Click(&window, "btDDBAndT");
    QTRY_VERIFY(progress.isVisible());

    if (request == "btExit")
        test::Click(&window, "btExit");
    else if (request == "frame")
        window.close();
    else
        test::Click(&program->login(), "btExit");
    // The window stays, the change waits on the server and the progress window shows it.
    QTest::qWait(200);
    QVERIFY(!program->app().Terminated());
    QVERIFY(window.isVisible());
    QVERIFY(program->state.Table.Waiting());
    QVERIFY(progress.isVisible());
    const QString said = progress.findChild<QLabel*>("lbState")->text();
    QVERIFY2(said.contains("Программа закроется сама"), qPrintable(said));

    if (cancel)
        test::Click(&progress, "btCancel");
    else
        locked.reset();
    program->Wait();
    if (cancel) {
        QCOMPARE(program->boxes.messages.size(), std::size_t{1});
        QCOMPARE(program->boxes.messages[0].text,
                 std::string("Изменение отменено: программа не закрыта."));
        QTest::qWait(50); // a close given up does not come back
        QVERIFY(!program->app().Terminated());
        QVERIFY(window.isVisible());
        locked.reset();
    } else {
        QTRY_VERIFY(program->app().Terminated());
        QVERIFY(program->boxes.messages.empty());
        QCOMPARE(SavedState(), change == "insert" ? DBCreated : DBNotCreated);
    }
    QVERIFY(program->boxes.errors.empty());
    // Nothing was dropped by the close: the change is in the table unless it was cancelled.
    const bool done = !cancel;
    if (change == "insert")
        QCOMPARE(test::ClientsById(), std::string(done ? "Vera|3|c|1\n" : ""));
    else
        QCOMPARE(DatabasesNamed(), std::string(done ? "0\n" : "1\n"));
    test::DropClientsDatabase();
}

// Once the database exists, the create finishes its table whatever the user asks: here the cancel
// comes while the table's connection is being opened (the server's postmaster stopped).
void SessionTest::createCancelledBetweenItsStatements() {
    test::DropClientsDatabase();
    DatabaseSession connection;
    ClientTable table(&connection);
    std::string failure;
    QVERIFY2(table.Connect("", "", SortOrder::Name, failure), failure.c_str());
    QCOMPARE(table.DBState(), DBNotCreated);
    test::OtherDesk watcher("postgres"); // opened before the server stops taking connections
    QSignalSpy finished(&table, &ClientTable::finished);
    std::optional<test::PausedServer> paused(std::in_place);
    QVERIFY(paused->paused());
    QVERIFY(table.Create(SortOrder::Name));
    const char made[] = "SELECT count(*) FROM pg_database WHERE datname = 'db_company_management'";
    QTRY_COMPARE(watcher.Sql(made), std::string("1\n"));
    QVERIFY(table.Waiting());
    table.Cancel();
    paused.reset();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    const auto outcome = finished.takeFirst().at(0).value<Outcome>();
    QVERIFY(!outcome.cancelled);
    QVERIFY(outcome.messages.empty());
    QVERIFY(outcome.stateChanged);
    QCOMPARE(table.DBState(), DBCreated);
    QCOMPARE(test::ClientsById(), std::string("ФИО|Номер телефона|Адрес|1\n"));
    QCOMPARE(table.TotalCount(), 1);
    test::DropClientsDatabase();
}

void SessionTest::serverRestartedBetweenCommands() {
    if (qEnvironmentVariableIsEmpty("VX_TEST_SERVER_CONTROL"))
        QFAIL("no control of the test server (run the tests through scripts/test.sh)");
    Connected data;
    QVERIFY(Server("stop"));
    QVERIFY(Server("start"));
    // The old connection is dead, which the session learns before it sends: no box.
    QVERIFY(data.session.Read(SortOrder::Name));
    const Outcome outcome = data.Finish();
    QVERIFY2(outcome.messages.empty(), outcome.messages.empty() ? "" : outcome.messages[0].c_str());
    QCOMPARE(data.Rows(), Read);
    QVERIFY(data.session.Insert({"Vera", "3", "c"}));
    QVERIFY(data.Finish().messages.empty());
    QCOMPARE(data.Rows().value(3), QString("Vera|3|c|4"));
}

void SessionTest::vanishedClient_data() {
    QTest::addColumn<bool>("update"); // else delete
    QTest::addColumn<std::string>("first");
    QTest::newRow("update") << true << std::string("Error in row updating.\r\n");
    QTest::newRow("delete") << false << std::string("Error in row deletion.\r\n");
}

void SessionTest::vanishedClient() {
    QFETCH(bool, update);
    QFETCH(std::string, first);
    Connected data;
    // Another user deletes Boris first.
    test::Sql("db_company_management", "DELETE FROM tb_clients WHERE Id = 3");
    QVERIFY(update ? data.session.Update(1, {"Boris", "9", "z"}) : data.session.Delete(1));
    const Outcome outcome = data.Finish();
    QCOMPARE(outcome.messages.size(), std::size_t{1});
    QCOMPARE(outcome.messages[0], first + "Клиента с Id 3 больше нет в таблице.\n");
    QCOMPARE(data.Rows(), QStringList({"Anna|1|a|2", "ФИО|Номер телефона|Адрес|1"}));
    QCOMPARE(test::Sql("db_company_management", "SELECT count(*) FROM tb_clients"),
             std::string("2\n"));
}

void SessionTest::oneOperationAtATime() {
    Connected data;
    test::LockedTable locked;
    QVERIFY(data.session.Read(SortOrder::Name));
    QVERIFY(!data.session.Insert({"a", "b", "c"}));
    QVERIFY(!data.session.Update(0, {"a", "b", "c"}));
    QVERIFY(!data.session.Delete(0));
    QVERIFY(!data.session.Create(SortOrder::Name));
    QVERIFY(!data.session.Drop());
    QCOMPARE(data.Rows(), Read); // nothing refused touched the rows
    locked.Release();
    QVERIFY(data.Finish().rowsRead);
}

// Work waited for while the connection listens runs after the listening, on the connection's
// own thread, never beside it on the waiting one: libpq's connection is one thread's at a time.
void SessionTest::waitedWorkRunsOnTheConnectionsThread() {
    Connected data;
    for (int round = 0; round < 20; ++round) {
        QThread* ran = nullptr;
        data.connection.RunAndWait(
            [&](ClientDatabase&, DatabaseSession::Result&) { ran = QThread::currentThread(); });
        QVERIFY(ran != nullptr);
        QVERIFY(ran != QThread::currentThread());
    }
}

// A save sent into a network that stops forwarding: the user cancels, the server never hears of
// the cancel, and the connection is given up. The box says what is known, in Russian, once the
// write's deadline has passed; when the network forwards again, the statement held in it reaches
// the server too late to change anything, and the next save goes through.
void SessionTest::givenUpWriteNeverLandsThroughAStalledNetwork() {
    test::DropClientsDatabase();
    test::StallingProxy proxy;
    DatabaseSession connection;
    ClientTable session{&connection};
    QSignalSpy finished{&session, &ClientTable::finished};
    connection.RunAndWait(
        [](ClientDatabase& db, DatabaseSession::Result&) { db.SetWriteSeconds(4); });
    std::string failure;
    QVERIFY2(session.Connect("127.0.0.1", std::to_string(proxy.port()), SortOrder::Name, failure),
             failure.c_str());
    QVERIFY(session.Create(SortOrder::Name));
    QCOMPARE(test::WaitForOutcome(finished).messages, std::vector<std::string>());
    const std::string before = test::ClientsById();

    proxy.Stall();
    QVERIFY(session.Update(0, {"ФИО", "555", "Адрес"}));
    QTest::qWait(300);
    session.Cancel();
    const Outcome outcome = test::WaitForOutcome(finished);
    QCOMPARE(outcome.rowChange, Change::Failed);
    QCOMPARE(outcome.messages.size(), std::size_t{1});
    const QString text = QString::fromStdString(outcome.messages[0]);
    QVERIFY2(text.startsWith("Error in row updating.\r\nСервер не ответил на отмену") &&
                 text.contains("позже она выполнена быть не может"),
             qPrintable(text));

    proxy.Resume();
    QTest::qWait(2000); // the statement held in the network reaches the server
    QCOMPARE(test::ClientsById(), before);
    QVERIFY(
        session.Update(0, {"ФИО", "556", "Адрес"}, ClientFields{"ФИО", "Номер телефона", "Адрес"}));
    const Outcome next = test::WaitForOutcome(finished);
    QCOMPARE(next.rowChange, Change::Done);
    QCOMPARE(test::ClientsById(), std::string("ФИО|556|Адрес|1\n"));
    test::DropClientsDatabase();
}

// A save held up by another user's lock, cancelled in the progress window: a box says that
// nothing changed, and nothing did.
void SessionTest::cancelledChangeSaysSo() {
    const auto program = StartOnMadeTable();
    QWidget& progress = *program->windows.Progress;
    std::optional<test::LockedTable> locked(std::in_place);
    program->mainWindow().WriteRow(EditorMode::Add, {"Vera", "3", "c"});
    QTRY_VERIFY(progress.isVisible());
    test::Click(&progress, "btCancel");
    program->Wait();
    QCOMPARE(program->boxes.messages.size(), std::size_t{1});
    QCOMPARE(program->boxes.messages[0].text,
             std::string("Изменение отменено: сервер его не выполнил, в таблице всё как было."));
    locked.reset();
    QCOMPARE(test::ClientsById(), std::string());
    test::DropClientsDatabase();
}

// Another user holds the table longer than a statement waits for a lock: the save fails with a
// box that says so, nothing changed, and the next save goes through once the lock is gone.
void SessionTest::lockHeldTooLongFailsTheStatement() {
    Connected data;
    std::optional<test::LockedTable> locked(std::in_place);
    QVERIFY(data.session.Update(0, {"Anna", "7", "a"}));
    const Outcome outcome = data.Finish();
    QCOMPARE(outcome.rowChange, Change::Failed);
    QCOMPARE(outcome.messages.size(), std::size_t{1});
    QVERIFY2(outcome.messages[0].find("Таблицу держит другой пользователь дольше 10 с") !=
                 std::string::npos,
             outcome.messages[0].c_str());
    locked.reset();
    QCOMPARE(TableRows(), std::string(Table));
    QVERIFY(data.session.Update(0, {"Anna", "7", "a"}, ClientFields{"Anna", "1", "a"}));
    QCOMPARE(data.Finish().rowChange, Change::Done);
}

QTEST_MAIN(SessionTest)
#include "tst_session.moc"
