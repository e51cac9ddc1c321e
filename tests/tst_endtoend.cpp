// The program as a person uses it, in-process against the private server: log in, create the
// database, read, delete, drop, close and start again.
#include "db/uClientsDB.h"
#include "tests/support/TestSupport.h"
#include "users/uLogin.h"
#include "users/uUsers.h"
#include "window/ClientGrid.h"
#include "window/Layout.h"
#include "window/uMainForm.h"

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

void LogIn() {
    QTest::keyClicks(frmLogin->findChild<QLineEdit*>("edUserName"), "Anna");
    QTest::keyClicks(frmLogin->findChild<QLineEdit*>("edPassword"), "pw");
    Click(frmLogin, "btEnter");
}

QStringList GridRows() {
    TClientGrid& grid = frmPostgreSQL->Grid();
    QStringList rows;
    for (int row = 1; row < grid.RowCount(); ++row)
        rows << grid.Cells(1, row) + "|" + grid.Cells(2, row) + "|" + grid.Cells(3, row);
    return rows;
}

// The working folder that outlives each run of the program.
class Installation {
public:
    Installation() {
        test::ResetProgramState();
        test::DropClientsDatabase();
        Users.AddUser("Anna", CredentialHash("Anna"), CredentialHash("pw"), AllRights);
        Users.SaveUsers();
        Users.Clear();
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
    void unreachableServerAtStart();
    void serverStoppedWhileWorking();
};

void EndToEndTest::createReadDeleteDropAcrossRestarts() {
    Installation installation;
    {
        auto program = installation.Start();
        QVERIFY(program->boxes.errors.empty() && program->boxes.messages.empty());
        LogIn();
        QCOMPARE(frmPostgreSQL->windowTitle(),
                 QString("Velkanorimex - Anna - База данных и таблица не созданы"));
        Click(frmPostgreSQL, "btCDBAndT");
        QCOMPARE(GridRows(), QStringList({"ФИО|Номер телефона|Адрес"}));
        QCOMPARE(frmPostgreSQL->windowTitle(),
                 QString("Velkanorimex - Anna - База данных и таблица созданы"));

        test::Sql("db_company_management", "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress "
                                           ") VALUES ( 'Boris', '2', 'b' ), ( 'Anna', '1', 'a' )");
        Click(frmPostgreSQL, "btRead");
        QCOMPARE(GridRows(), QStringList({"Anna|1|a", "Boris|2|b", "ФИО|Номер телефона|Адрес"}));

        TClientGrid& grid = frmPostgreSQL->Grid();
        grid.SetRow(2);
        Click(frmPostgreSQL, "btDelRow");
        QCOMPARE(GridRows(), QStringList({"Anna|1|a", "ФИО|Номер телефона|Адрес"}));
        QCOMPARE(test::Sql("db_company_management", "SELECT vcName FROM tb_clients ORDER BY Id"),
                 std::string("ФИО\nAnna\n"));
        Click(frmPostgreSQL, "btExit");
        QVERIFY(program->app().Terminated());
        QVERIFY(program->boxes.messages.empty());
        installation.Keep(*program);
    }
    {
        // The layout file says the database exists: the start connects to it and reads.
        auto program = installation.Start();
        QVERIFY(program->boxes.messages.empty());
        QCOMPARE(DBConnection.DBState, DBCreated);
        QCOMPARE(GridRows(), QStringList({"Anna|1|a", "ФИО|Номер телефона|Адрес"}));
        LogIn();
        Click(frmPostgreSQL, "btDDBAndT");
        QCOMPARE(GridRows(), QStringList());
        QCOMPARE(frmPostgreSQL->windowTitle(),
                 QString("Velkanorimex - Anna - База данных и таблица не созданы"));
        Click(frmPostgreSQL, "btExit");
        QVERIFY(program->boxes.messages.empty());
        installation.Keep(*program);
    }
    {
        auto program = installation.Start();
        QVERIFY(program->boxes.messages.empty()); // back on template1
        QCOMPARE(DBConnection.DBState, DBNotCreated);
        QCOMPARE(test::Sql("template1", "SELECT count(*) FROM pg_database WHERE datname = "
                                        "'db_company_management'"),
                 std::string("0\n"));
    }
}

void EndToEndTest::unreachableServerAtStart() {
    Installation installation;
    QFile options(installation.dir.file("Options.ini"));
    QVERIFY(options.open(QIODevice::WriteOnly | QIODevice::Truncate));
    options.write("/no/such/socket/folder\r\n5432\r\n");
    options.close();
    const QByteArray before = installation.Fingerprint();

    auto program = installation.Start();
    QCOMPARE(program->boxes.messages.size(), std::size_t{1});
    QVERIFY(program->boxes.messages[0].text.starts_with("Connection to database failed.\r\n"));
    QVERIFY(program->boxes.errors.empty());
    QCOMPARE(program->boxes.endNowCalls, 1);
    QCOMPARE(program->boxes.lastExitCode, 0);
    QCOMPARE(program->app().Run(), 0);
    QVERIFY(!frmLogin->isVisible()); // never shown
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
        LogIn();
        Click(frmPostgreSQL, "btCDBAndT");
        QVERIFY(Server("stop"));
        // Every command says what failed; nothing crashes, the grid keeps what it shows.
        Click(frmPostgreSQL, "btRead");
        frmPostgreSQL->Grid().SetRowCount(3);
        Click(frmPostgreSQL, "btDelRow");
        Click(frmPostgreSQL, "btCDBAndT");
        Click(frmPostgreSQL, "btDDBAndT");
        QStringList firstLines;
        for (const test::RecordedBox& box : program->boxes.messages)
            firstLines << QString::fromStdString(box.text).section("\r\n", 0, 0);
        QCOMPARE(firstLines,
                 QStringList({"Error in selectin data from table.", "Error in row deletion.",
                              "База данных и таблица уже созданы.", "Error in table deletion.",
                              "Connection to database failed.", "Error in database deletion."}));
        QVERIFY(Server("start"));
        Click(frmPostgreSQL, "btExit"); // the files are written all the same
        QVERIFY(program->app().Terminated());
        QVERIFY(program->boxes.errors.empty());
        installation.Keep(*program);
    }
    {
        // After a restart of the program everything works again.
        auto program = installation.Start();
        QVERIFY(program->boxes.messages.empty());
        LogIn();
        Click(frmPostgreSQL, "btCDBAndT"); // the drop above could not reach the server
        QCOMPARE(program->boxes.messages.size(), std::size_t{1});
        Click(frmPostgreSQL, "btDDBAndT");
        Click(frmPostgreSQL, "btCDBAndT");
        QCOMPARE(GridRows(), QStringList({"ФИО|Номер телефона|Адрес"}));
        QCOMPARE(program->boxes.messages.size(), std::size_t{1});
    }
    test::DropClientsDatabase();
}

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
