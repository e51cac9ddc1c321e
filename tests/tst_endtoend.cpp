// The program as a person uses it, in-process against the private server: log in, create the
// database, read, delete, drop, close and start again.
#include "db/ClientDatabase.h"
#include "gui/ClientGrid.h"
#include "gui/LoginDialog.h"
#include "gui/MainWindow.h"
#include "tests/support/GuiSupport.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace vx;

namespace {

const QStringList Files{"Data2.dat", "Data.dat", "Options.ini"};

void Click(QWidget* window, const char* button) {
    QTest::mouseClick(window->findChild<QPushButton*>(button), Qt::LeftButton);
}

void LogIn(const test::ProgramFixture& program) {
    QTest::keyClicks(program.login().findChild<QLineEdit*>("edUserName"), "Anna");
    QTest::keyClicks(program.login().findChild<QLineEdit*>("edPassword"), "pw");
    Click(&program.login(), "btEnter");
}

QStringList GridRows(MainWindow& window) {
    return test::GridRows(window.Grid(), AddressColumn);
}

// The working folder that outlives each run of the program.
class Installation {
public:
    Installation() {
        test::DropClientsDatabase();
        test::SaveAccounts({{"Anna", "pw", AllRights}});
        test::WriteMissingFiles();
    }
    // Runs the program in this folder until the test is done with it.
    std::unique_ptr<test::ProgramFixture> Start() {
        auto program = std::make_unique<test::ProgramFixture>();
        for (const QString& name : Files)
            QFile::copy(dir.file(name), program->dir.file(name));
        program->start(false);
        return program;
    }
    void Keep(const test::ProgramFixture& program) {
        for (const QString& name : Files) {
            QFile::remove(dir.file(name));
            QFile::copy(program.dir.file(name), dir.file(name));
        }
    }
    QByteArray Fingerprint() const {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const QString& name : Files) {
            QFile file(dir.file(name));
            hash.addData(file.open(QIODevice::ReadOnly) ? file.readAll() : "missing");
        }
        return hash.result();
    }

    test::WorkDir dir;
};

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void init() { VX_REQUIRE_TEST_SERVER(); }
    void createReadDeleteDropAcrossRestarts();
    void unreachableServerAtStart_data();
    void unreachableServerAtStart();
    void serverStoppedWhileWorking();
};

void EndToEndTest::createReadDeleteDropAcrossRestarts() {
    Installation installation;
    {
        auto program = installation.Start();
        MainWindow& window = program->mainWindow();
        QVERIFY(program->boxes.errors.empty() && program->boxes.messages.empty());
        LogIn(*program);
        QCOMPARE(window.windowTitle(),
                 QString("Velkanorimex - Anna - База данных и таблица не созданы"));
        Click(&window, "btCDBAndT");
        program->Wait();
        QCOMPARE(GridRows(window), QStringList({"ФИО|Номер телефона|Адрес"}));
        QCOMPARE(window.windowTitle(),
                 QString("Velkanorimex - Anna - База данных и таблица созданы"));

        test::Sql("db_company_management", "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress "
                                           ") VALUES ( 'Boris', '2', 'b' ), ( 'Anna', '1', 'a' )");
        Click(&window, "btRead");
        program->Wait();
        QCOMPARE(GridRows(window),
                 QStringList({"Anna|1|a", "Boris|2|b", "ФИО|Номер телефона|Адрес"}));
        ClientGrid& grid = window.Grid();
        // Typing finds by the column the rows were read sorted by: names, then phones.
        grid.keyboardSearch("ф");
        QCOMPARE(grid.Row(), 2);
        window.findChild<QComboBox*>("combSortBy")->setCurrentIndex(1);
        Click(&window, "btRead");
        program->Wait();
        grid.keyboardSearch("Н"); // the sample row's phone, "Номер телефона", sorts last
        QCOMPARE(grid.Cells(NameColumn, grid.Row()), QString("ФИО"));
        window.findChild<QComboBox*>("combSortBy")->setCurrentIndex(0);
        Click(&window, "btRead");
        program->Wait();

        grid.SetRow(1);
        Click(&window, "btDelRow");
        program->Wait();
        QCOMPARE(GridRows(window), QStringList({"Anna|1|a", "ФИО|Номер телефона|Адрес"}));
        QCOMPARE(test::Sql("db_company_management", "SELECT vcName FROM tb_clients ORDER BY Id"),
                 std::string("ФИО\nAnna\n"));
        Click(&window, "btExit");
        QVERIFY(program->app().Terminated());
        QVERIFY(program->boxes.messages.empty());
        installation.Keep(*program);
    }
    {
        // The layout file says the database exists: the start connects to it and reads.
        auto program = installation.Start();
        MainWindow& window = program->mainWindow();
        program->Wait(); // the rows come while the login dialog is shown
        QVERIFY(program->boxes.messages.empty());
        QCOMPARE(program->state.Table.DBState(), DBCreated);
        QCOMPARE(GridRows(window), QStringList({"Anna|1|a", "ФИО|Номер телефона|Адрес"}));
        LogIn(*program);
        Click(&window, "btDDBAndT");
        program->Wait();
        QCOMPARE(GridRows(window), QStringList());
        QCOMPARE(window.windowTitle(),
                 QString("Velkanorimex - Anna - База данных и таблица не созданы"));
        Click(&window, "btExit");
        QVERIFY(program->boxes.messages.empty());
        installation.Keep(*program);
    }
    {
        auto program = installation.Start();
        QVERIFY(program->boxes.messages.empty()); // back on template1
        QCOMPARE(program->state.Table.DBState(), DBNotCreated);
        QCOMPARE(test::Sql("template1", "SELECT count(*) FROM pg_database WHERE datname = "
                                        "'db_company_management'"),
                 std::string("0\n"));
    }
}

void EndToEndTest::unreachableServerAtStart_data() {
    QTest::addColumn<bool>("answers"); // else a server that takes the connection and says nothing
    QTest::addColumn<QString>("because");
    QTest::newRow("no server there") << true << "No such file or directory";
    QTest::newRow("a server that never answers") << false << "timeout expired";
}

void EndToEndTest::unreachableServerAtStart() {
    QFETCH(bool, answers);
    QFETCH(QString, because);
    Installation installation;
    const test::SilentListener silent;
    QFile options(installation.dir.file("Options.ini"));
    QVERIFY(options.open(QIODevice::WriteOnly | QIODevice::Truncate));
    options.write(answers ? QByteArray("/no/such/socket/folder\r\n5432\r\n")
                          : "127.0.0.1\r\n" + QByteArray::number(silent.port()) + "\r\n");
    options.close();
    const QByteArray before = installation.Fingerprint();

    qputenv("PGCONNECT_TIMEOUT", "2"); // the program's own ten seconds, shortened for the test
    auto program = installation.Start();
    qunsetenv("PGCONNECT_TIMEOUT");
    QCOMPARE(program->boxes.messages.size(), std::size_t{1});
    const std::string& text = program->boxes.messages[0].text;
    QVERIFY(text.starts_with("Connection to database failed.\r\n"));
    QVERIFY2(QString::fromStdString(text).contains(because), text.c_str());
    QVERIFY(program->boxes.errors.empty());
    QCOMPARE(program->boxes.endNowCalls, 1);
    QCOMPARE(program->boxes.lastExitCode, 0);
    QCOMPARE(program->app().Run(), 0);
    QVERIFY(!program->login().isVisible()); // never shown
    installation.Keep(*program);
    QCOMPARE(installation.Fingerprint(), before); // nothing written
}

namespace {

// Stops or starts the test command's server; false when this run cannot.
bool Server(const char* what) {
    const QString control = qEnvironmentVariable("VX_TEST_SERVER_CONTROL");
    return !control.isEmpty() && QProcess::execute("bash", {control, what}) == 0;
}

} // namespace

void EndToEndTest::serverStoppedWhileWorking() {
    if (qEnvironmentVariableIsEmpty("VX_TEST_SERVER_CONTROL"))
        QFAIL("no control of the test server (run the tests through scripts/test.sh)");
    Installation installation;
    {
        auto program = installation.Start();
        MainWindow& window = program->mainWindow();
        LogIn(*program);
        Click(&window, "btCDBAndT");
        program->Wait();
        QVERIFY(Server("stop"));
        // Every command says what failed; nothing crashes, the grid keeps what it shows.
        Click(&window, "btRead");
        program->Wait();
        ClientRows rows = test::RowsOf(program->state.Table);
        rows.Append({}); // a second row, so that the last is not the only one
        test::HandIn(program->state.Table, std::move(rows));
        Click(&window, "btDelRow");
        program->Wait();
        Click(&window, "btCDBAndT");
        program->Wait();
        Click(&window, "btDDBAndT");
        program->Wait();
        QStringList firstLines;
        for (const test::RecordedBox& box : program->boxes.messages)
            firstLines << QString::fromStdString(box.text).section("\r\n", 0, 0);
        QCOMPARE(firstLines,
                 QStringList({"Error in selectin data from table.", "Error in row deletion.",
                              "База данных и таблица уже созданы.", "Error in table deletion.",
                              "Connection to database failed.", "Error in database deletion."}));
        QVERIFY(Server("start"));
        Click(&window, "btExit"); // the files are written all the same
        QVERIFY(program->app().Terminated());
        QVERIFY(program->boxes.errors.empty());
        installation.Keep(*program);
    }
    {
        // After a restart of the program everything works again.
        auto program = installation.Start();
        MainWindow& window = program->mainWindow();
        QVERIFY(program->boxes.messages.empty());
        LogIn(*program);
        // The drop above could not reach the server: the database is still there, and the
        // state kept says so: its rows were read at start, and the create says it is done.
        program->Wait();
        QCOMPARE(GridRows(window), QStringList({"ФИО|Номер телефона|Адрес"}));
        Click(&window, "btCDBAndT");
        program->Wait();
        QCOMPARE(program->boxes.messages.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(program->boxes.messages[0].text),
                 QString("База данных и таблица уже созданы."));
        Click(&window, "btDDBAndT");
        program->Wait();
        Click(&window, "btCDBAndT");
        program->Wait();
        QCOMPARE(GridRows(window), QStringList({"ФИО|Номер телефона|Адрес"}));
        QCOMPARE(program->boxes.messages.size(), std::size_t{1});
    }
    test::DropClientsDatabase();
}

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
