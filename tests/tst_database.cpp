// The database operations against the real private server: the connection, the client rows and
// the creation and deletion of the program's database. Every test starts without that database.
#include "core/ChangeTrigger.h"
#include "core/Errors.h"
#include "core/MessageBox.h"
#include "db/ClientDatabase.h"
#include "table/Sentences.h"
#include "tests/support/DbSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>
#include <poll.h>
#include <thread>

using namespace vx;

Q_DECLARE_METATYPE(std::string)

namespace {

const char Sample[] = "ФИО|Номер телефона|Адрес|1";
const ClientFields SampleTexts = {"ФИО", "Номер телефона", "Адрес"};

// The connection record as the session uses it, with a stand-in for the grid and the boxes: a read
// that brings rows puts them in place of the grid's, one that fails leaves them, and what an
// operation reports is shown as the window shows it.
class Database {
public:
    Database() { test::DropClientsDatabase(); }
    ~Database() { test::DropClientsDatabase(); }

    // Connects as the main window does at start; false when the program was ended.
    bool Connect(std::int32_t state) {
        db.RestoreState(state);
        Failure failure;
        if (!db.Connect(host, port, failure)) {
            ShowMessageBox(Sentence(failure));
            try {
                CurrentInteraction().EndNow(0);
            } catch (const Halt&) {
            }
            return false;
        }
        if (state == DBCreated)
            Read();
        return true;
    }
    void Read() {
        Report report;
        Show(db.ReadClients(SortOrderAt(sortIndex), report));
        Say(report);
    }
    // Whether the creation set DBState to 1 (the window then sets its title).
    bool Create() {
        Report report;
        CreateResult created = db.CreateDatabaseAndTable(SortOrderAt(sortIndex), report);
        Show(std::move(created.rows));
        Say(report);
        return created.created;
    }
    // Whether anything could be sent (the window then sets its title).
    bool Drop() {
        rows.Clear();
        Report report;
        const DropResult dropped = db.DropDatabaseAndTable(report);
        Say(report);
        return dropped.sent;
    }
    std::string Insert(const std::string& name, const std::string& phone,
                       const std::string& address) {
        Report report;
        std::string id;
        db.InsertClient(name, phone, address, id, report);
        Say(report);
        return id;
    }
    // Updates and deletes name the texts the change starts from; current, when given, gets the
    // server's texts of a client another user changed.
    Change Update(const std::string& name, const std::string& phone, const std::string& address,
                  const std::string& id, const ClientFields& before,
                  ClientFields* current = nullptr) {
        Report report;
        const Change change = db.UpdateClient(name, phone, address, id, before, report, current);
        Say(report);
        return change;
    }
    Change Delete(const std::string& id, const ClientFields& before,
                  ClientFields* current = nullptr) {
        Report report;
        const Change change = db.DeleteClient(id, before, report, current);
        Say(report);
        return change;
    }
    std::string Database_() const { return db.Connection() ? PQdb(db.Connection()) : "<none>"; }

    // The grid's data rows, "name|phone|address|Id" each.
    QStringList Rows() const {
        QStringList lines;
        for (int row = 0; row < rows.Count(); ++row) {
            QStringList cells;
            for (const ClientField field :
                 {ClientField::Name, ClientField::Phone, ClientField::Address, ClientField::Id})
                cells << QString::fromStdString(std::string(rows.Cell(field, row)));
            lines << cells.join('|');
        }
        return lines;
    }
    // The texts of the message boxes shown so far, each up to its first line end.
    QStringList Messages() const {
        QStringList texts;
        for (const test::RecordedBox& box : boxes.messages)
            texts << QString::fromStdString(box.text).section("\r\n", 0, 0);
        return texts;
    }
    std::string Message(std::size_t i) const {
        return i < boxes.messages.size() ? boxes.messages[i].text : std::string();
    }

    test::Recorder boxes;
    ClientDatabase db;
    ClientRows rows;
    std::string host; // libpq's defaults reach the test server
    std::string port;
    int sortIndex = 0;

private:
    void Show(ReadResult&& read) {
        if (read)
            rows = std::move(*read);
    }
    static void Say(const Report& report) {
        for (const std::string& text : Sentences(report))
            ShowMessageBox(text);
    }
};

} // namespace

class DatabaseTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void connectGoesToTheDatabaseOfTheState();
    void connectFailureEndsTheProgram_data();
    void connectFailureEndsTheProgram();
    void connectFailureSaysWhatToDo_data();
    void connectFailureSaysWhatToDo();
    void connectionSettings_data();
    void connectionSettings();
    void severalHostsWriteToThePrimary_data();
    void severalHostsWriteToThePrimary();
    void openConnectionCarriesTheTimeOut_data();
    void openConnectionCarriesTheTimeOut();
    void reconnectionWithoutAnAnswer_data();
    void reconnectionWithoutAnAnswer();
    void createAndDrop();
    void createWhenTheDatabaseExists_data();
    void createWhenTheDatabaseExists();
    void tableCreationFailsThenCreateFinishesThePair();
    void createFailingPartWay_data();
    void createFailingPartWay();
    void dropWithoutADatabase();
    void dropWhenTheTableIsGone();
    void textsRoundTripAndSort_data();
    void textsRoundTripAndSort();
    void rowOperationFailures();
    void updateAndDelete();
    void writesUnderACommaLocale();
    void failedReadKeepsTheRows();
    void readFailingPartWay_data();
    void readFailingPartWay();
    void readBringsTextsAsStored();
    void readParsesEveryText_data();
    void readParsesEveryText();
    void emptyTableReadsNoRows();
    void largeTableReadsEveryCell();
    void connectionLostMidSession();
    void connectionLostUnderAStatement();
    void anotherClientEncoding();
    void withoutAConnectionNothingIsSent();
    void changesAreAnnounced();
    void burstIsFetchedInOneStatement();
    void triggerAnnouncesEveryWriter_data();
    void triggerAnnouncesEveryWriter();
    void noSaveOverwritesAnotherUsersChange();
    void severalDeletedInOneStatement_data();
    void severalDeletedInOneStatement();
    void severalOfThemGone();
    void dropWithAnotherDeskConnected_data();
    void dropWithAnotherDeskConnected();
    void readWaitsOutARestart();
    void givenUpWriteIsNeverAppliedLater_data();
    void givenUpWriteIsNeverAppliedLater();
    void failoverReachesTheNewPrimary();

private:
    std::unique_ptr<Database> data_; // each test's own, made by init()
};

void DatabaseTest::init() {
    VX_REQUIRE_TEST_SERVER();
    data_ = std::make_unique<Database>();
}

void DatabaseTest::cleanup() {
    const std::unique_ptr<Database> data = std::move(data_);
    QCOMPARE(data->db.LiveResults(), 0L); // every result released exactly once
}

void DatabaseTest::connectGoesToTheDatabaseOfTheState() {
    Database& data = *data_;
    data.rows.AppendEmpty(1);
    QVERIFY(data.Connect(DBNotCreated));
    QCOMPARE(data.Database_(), std::string("template1"));
    QCOMPARE(data.rows.Count(), 1); // untouched

    data.Create();
    data.Insert("Борис", "2", "Б");
    data.db.Disconnect();
    QVERIFY(!data.db.Connection());
    data.db.Disconnect(); // a second time does nothing
    data.rows.Clear();
    QVERIFY(data.Connect(DBCreated));
    QCOMPARE(data.Database_(), std::string("db_company_management"));
    QCOMPARE(data.rows.Count(), 2); // read before anybody sees the window
    QCOMPARE(data.db.FieldCount(), 4);
    QVERIFY(data.boxes.messages.empty());
}

void DatabaseTest::connectFailureEndsTheProgram_data() {
    QTest::addColumn<std::string>("host");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("because");
    QTest::newRow("server unreachable")
        << std::string("/no/such/socket/folder") << 0 << "/no/such/socket/folder";
    QTest::newRow("server that never answers")
        << std::string("127.0.0.1") << 0 << "timeout expired";
    QTest::newRow("database gone while the state says created")
        << std::string() << 1 << "database \"db_company_management\" does not exist";
}

void DatabaseTest::connectFailureEndsTheProgram() {
    QFETCH(std::string, host);
    QFETCH(int, state);
    QFETCH(QString, because);
    Database& data = *data_;
    data.host = host;
    const test::SilentListener silent; // in the row that names the loopback address, the server
    if (host == "127.0.0.1") {
        data.port = std::to_string(silent.port());
        qputenv("PGCONNECT_TIMEOUT", "2");
    }
    const bool connected = data.Connect(state);
    qunsetenv("PGCONNECT_TIMEOUT");
    QVERIFY(!connected);
    QCOMPARE(data.boxes.messages.size(), std::size_t{1});
    QVERIFY(data.Message(0).starts_with("Connection to database failed.\r\n"));
    QVERIFY2(QString::fromStdString(data.Message(0)).contains(because), data.Message(0).c_str());
    QCOMPARE(data.boxes.endNowCalls, 1);
    QCOMPARE(data.boxes.lastExitCode, 0);
    QCOMPARE(data.rows.Count(), 0);
}

void DatabaseTest::connectFailureSaysWhatToDo_data() {
    QTest::addColumn<std::string>("host"); // "refused": the loopback address, a port unused
    QTest::addColumn<QByteArray>("user");  // PGUSER, or empty for the test server's own
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("because");
    QTest::addColumn<QString>("hint");
    QTest::newRow("missing role")
        << std::string() << QByteArray("no_such_role") << 0
        << "role \"no_such_role\" does not exist"
        << "Что делать: создайте эту роль на сервере командой createuser, "
           "например: sudo -u postgres createuser --createdb "
           "no_such_role.";
    const QString notRunning = "Что делать: запустите сервер PostgreSQL или укажите хост и порт, "
                               "на которых он принимает подключения (OPTIONS).";
    QTest::newRow("refused connection")
        << std::string("refused") << QByteArray() << 0 << "Connection refused" << notRunning;
    QTest::newRow("no socket file") << std::string("/no/such/socket/folder") << QByteArray() << 0
                                    << "No such file or directory" << notRunning;
    QTest::newRow("missing database")
        << std::string() << QByteArray() << 1 << "database \"db_company_management\" does not exist"
        << "Что делать: создайте базу кнопкой «Создать БД и Т»; если программа считает её "
           "созданной и не запускается, удалите файл Data.dat в её рабочей папке.";
    QTest::newRow("unknown host") << std::string("no-such-host.invalid") << QByteArray() << 0
                                  << "could not translate host name"
                                  << "Что делать: такого имени хоста сеть не знает; проверьте имя "
                                     "хоста (первая строка OPTIONS).";
}

void DatabaseTest::connectFailureSaysWhatToDo() {
    QFETCH(std::string, host);
    QFETCH(QByteArray, user);
    QFETCH(int, state);
    QFETCH(QString, because);
    QFETCH(QString, hint);
    // The hint names the options file the program read by its full path.
    hint.replace("OPTIONS", QDir::current().absoluteFilePath("Options.ini"));
    Database& data = *data_;
    data.host = host;
    if (host == "refused") {
        data.host = "127.0.0.1";
        data.port = std::to_string(test::UnusedPort());
    }
    const QByteArray ownUser = qgetenv("PGUSER");
    if (!user.isEmpty())
        qputenv("PGUSER", user);
    // libpq's own explanation of the same failure, from a connection of the test's own.
    const ConnHandle own = ConnectWith(ConnectionSettings(
        data.host, data.port, state == DBCreated ? ClientsDBName : TemplateDBName));
    const std::string libpq = PQerrorMessage(own.get());
    const bool connected = data.Connect(state);
    qputenv("PGUSER", ownUser);
    QVERIFY(!connected);
    QVERIFY2(QString::fromStdString(libpq).contains(because), libpq.c_str());
    // The first line and libpq's text as they always were, then one line saying what to do.
    QCOMPARE(data.Message(0),
             "Connection to database failed.\r\n" + libpq + hint.toStdString() + "\n");
}

void DatabaseTest::connectionSettings_data() {
    QTest::addColumn<QByteArray>("timeout");     // PGCONNECT_TIMEOUT, or empty
    QTest::addColumn<QByteArray>("serviceFile"); // a service file's lines, or empty
    QTest::addColumn<QString>("given");          // the time-out the program gives, or empty
    QTest::newRow("nothing set: ten seconds") << QByteArray() << QByteArray() << "10";
    QTest::newRow("the user's own") << QByteArray("5") << QByteArray() << "";
    QTest::newRow("the user's service file")
        << QByteArray() << QByteArray("[clients]\nconnect_timeout=3\n") << "";
    QTest::newRow("a service without one")
        << QByteArray() << QByteArray("[clients]\nport=5432\n") << "10";
}

void DatabaseTest::connectionSettings() {
    QFETCH(QByteArray, timeout);
    QFETCH(QByteArray, serviceFile);
    QFETCH(QString, given);
    QTemporaryDir dir;
    const QString services = dir.filePath("services.conf");
    if (!serviceFile.isEmpty()) {
        QFile file(services);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(serviceFile);
        file.close();
        qputenv("PGSERVICEFILE", services.toLocal8Bit());
        qputenv("PGSERVICE", "clients");
    }
    if (!timeout.isEmpty())
        qputenv("PGCONNECT_TIMEOUT", timeout);
    const auto settings = ConnectionSettings("db.example", "5433", ClientsDBName);
    qunsetenv("PGCONNECT_TIMEOUT");
    qunsetenv("PGSERVICEFILE");
    qunsetenv("PGSERVICE");
    QString programs; // the program's own time-out, when it gives one
    QStringList keywords;
    for (const auto& [keyword, value] : settings) {
        keywords << QString::fromStdString(keyword);
        if (keyword == "connect_timeout")
            programs = QString::fromStdString(value);
    }
    QCOMPARE(programs, given);
    QCOMPARE(keywords.mid(0, 5), QStringList({"host", "port", "dbname", "user", "password"}));
    QCOMPARE(settings[0].second + settings[1].second + settings[2].second,
             std::string("db.example5433db_company_management"));
    QVERIFY(settings[3].second.empty() && settings[4].second.empty()); // libpq's defaults
}

void DatabaseTest::severalHostsWriteToThePrimary_data() {
    QTest::addColumn<QString>("host");       // the host line
    QTest::addColumn<QByteArray>("pgHost");  // PGHOST, or empty
    QTest::addColumn<QByteArray>("target");  // PGTARGETSESSIONATTRS, or empty
    QTest::addColumn<QByteArray>("service"); // a service file's lines, or empty
    QTest::addColumn<QString>("given");      // what the program asks for, or empty
    QTest::newRow("one host") << "db.example" << QByteArray() << QByteArray() << QByteArray() << "";
    QTest::newRow("two hosts") << "db1.example,db2.example" << QByteArray() << QByteArray()
                               << QByteArray() << "read-write";
    QTest::newRow("two hosts from the environment") << "" << QByteArray("db1.example,db2.example")
                                                    << QByteArray() << QByteArray() << "read-write";
    QTest::newRow("the user's own choice") << "db1.example,db2.example" << QByteArray()
                                           << QByteArray("prefer-standby") << QByteArray() << "";
    QTest::newRow("the user's service file")
        << "db1.example,db2.example" << QByteArray() << QByteArray()
        << QByteArray("[clients]\ntarget_session_attrs=read-only\n") << "";
}

void DatabaseTest::severalHostsWriteToThePrimary() {
    QFETCH(QString, host);
    QFETCH(QByteArray, pgHost);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, service);
    QFETCH(QString, given);
    QTemporaryDir dir;
    const QByteArray oldHost = qgetenv("PGHOST");
    if (!service.isEmpty()) {
        QFile file(dir.filePath("services.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(service);
        file.close();
        qputenv("PGSERVICEFILE", file.fileName().toLocal8Bit());
        qputenv("PGSERVICE", "clients");
    }
    if (!pgHost.isEmpty())
        qputenv("PGHOST", pgHost);
    if (!target.isEmpty())
        qputenv("PGTARGETSESSIONATTRS", target);
    const auto settings = ConnectionSettings(host.toStdString(), "5432", ClientsDBName);
    qputenv("PGHOST", oldHost);
    qunsetenv("PGTARGETSESSIONATTRS");
    qunsetenv("PGSERVICEFILE");
    qunsetenv("PGSERVICE");
    QString asked;
    for (const auto& [keyword, value] : settings)
        if (keyword == "target_session_attrs")
            asked = QString::fromStdString(value);
    QCOMPARE(asked, given);
}

void DatabaseTest::openConnectionCarriesTheTimeOut_data() {
    QTest::addColumn<QByteArray>("timeout"); // PGCONNECT_TIMEOUT, or empty
    QTest::addColumn<QString>("used");
    QTest::newRow("nothing set") << QByteArray() << "10";
    QTest::newRow("the user's own") << QByteArray("5") << "5";
}

void DatabaseTest::openConnectionCarriesTheTimeOut() {
    QFETCH(QByteArray, timeout);
    QFETCH(QString, used);
    Database& data = *data_;
    if (!timeout.isEmpty())
        qputenv("PGCONNECT_TIMEOUT", timeout);
    const bool connected = data.Connect(DBNotCreated);
    qunsetenv("PGCONNECT_TIMEOUT");
    QVERIFY(connected);
    // What the open connection was made with, as libpq reports it.
    QString actual;
    if (PQconninfoOption* options = PQconninfo(data.db.Connection())) {
        for (const PQconninfoOption* option = options; option->keyword; ++option)
            if (std::string_view(option->keyword) == "connect_timeout" && option->val)
                actual = option->val;
        PQconninfoFree(options);
    }
    QCOMPARE(actual, used);
}

void DatabaseTest::reconnectionWithoutAnAnswer_data() {
    QTest::addColumn<bool>("create"); // else drop
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("create") << true
                            << QStringList(
                                   {"Connection to database failed.", "Error in table creation."});
    QTest::newRow("drop") << false
                          << QStringList(
                                 {"Connection to database failed.", "Error in database deletion."});
}

void DatabaseTest::reconnectionWithoutAnAnswer() {
    QFETCH(bool, create);
    QFETCH(QStringList, messages);
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    if (!create)
        QVERIFY(data.Create());
    qputenv("PGCONNECT_TIMEOUT", "2");
    {
        // The session open goes on; the new connection the operation opens gets no answer.
        const test::PausedServer paused;
        QVERIFY2(paused.paused(), "the test server's postmaster cannot be stopped");
        if (create)
            data.Create();
        else
            data.Drop();
    }
    qunsetenv("PGCONNECT_TIMEOUT");
    QCOMPARE(data.Messages(), messages);
    QVERIFY2(data.Message(0).find("timeout expired") != std::string::npos, data.Message(0).c_str());
    QCOMPARE(data.db.DBState(), DBNotCreated); // the operation went on to its end, as before
}

void DatabaseTest::createAndDrop() {
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    QVERIFY(data.Create());
    QVERIFY2(data.boxes.messages.empty(), data.Message(0).c_str());
    QCOMPARE(data.db.DBState(), DBCreated);
    QCOMPARE(data.Database_(), std::string("db_company_management"));
    QCOMPARE(data.Rows(), QStringList({Sample}));

    QVERIFY(!data.Create()); // refused without a word to the server
    QCOMPARE(data.Messages(), QStringList({"База данных и таблица уже созданы."}));
    QCOMPARE(data.Rows(), QStringList({Sample}));

    data.Drop();
    QCOMPARE(data.boxes.messages.size(), std::size_t{1});
    QCOMPARE(data.db.DBState(), DBNotCreated);
    QCOMPARE(data.Database_(), std::string("template1"));
    QCOMPARE(data.rows.Count(), 0);
    QCOMPARE(test::Sql("template1", "SELECT count(*) FROM pg_database WHERE datname = "
                                    "'db_company_management'"),
             std::string("0\n"));
}

void DatabaseTest::createWhenTheDatabaseExists_data() {
    QTest::addColumn<std::string>("made"); // in the database, after it was created by hand
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("without its table") << std::string() << QStringList({Sample});
    QTest::newRow("with its table")
        << std::string("CREATE TABLE tb_clients ( vcName VARCHAR ( 128 ), vcPhone VARCHAR ( 16 ), "
                       "vcAddress VARCHAR ( 256 ), Id SERIAL PRIMARY KEY );"
                       "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES ( 'Anna', "
                       "'1', 'a' )")
        << QStringList({"Anna|1|a|1"}); // its rows as they were, no sample row added
}

void DatabaseTest::createWhenTheDatabaseExists() {
    QFETCH(std::string, made);
    QFETCH(QStringList, rows);
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    // Made by hand once this copy runs without it (from template0: template1 is in use).
    test::Sql("template1", "CREATE DATABASE db_company_management TEMPLATE template0");
    if (!made.empty())
        test::Sql("db_company_management", made);
    data.rows.AppendEmpty(2);
    // The server's refusal is said, and the database is joined: its table made when it has none.
    QVERIFY(data.Create());
    QCOMPARE(data.boxes.messages.size(), std::size_t{1});
    QVERIFY2(data.Message(0).starts_with("Error in database creation.\r\n") &&
                 data.Message(0).find("already exists") != std::string::npos &&
                 data.Message(0).find("программа работает с ней") != std::string::npos,
             data.Message(0).c_str());
    QCOMPARE(data.db.DBState(), DBCreated);
    QCOMPARE(data.Database_(), std::string("db_company_management"));
    QCOMPARE(data.Rows(), rows);
}

void DatabaseTest::tableCreationFailsThenCreateFinishesThePair() {
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    // Sessions opened from now on are read-only: the new database comes, its table cannot.
    qputenv("PGOPTIONS", "-c default_transaction_read_only=on");
    const bool created = data.Create();
    qunsetenv("PGOPTIONS");
    QVERIFY(!created);
    QCOMPARE(data.Messages(), QStringList({"Error in table creation."}));
    QCOMPARE(data.db.DBState(), DBNotCreated);
    QCOMPARE(data.Database_(), std::string("db_company_management"));

    // The next start, on a connection that may write, finds the database without its table and
    // finishes the pair.
    data.db.Disconnect();
    QVERIFY(data.Connect(DBNotCreated));
    QVERIFY2(data.Create(), data.Message(1).c_str());
    QCOMPARE(data.Messages(),
             QStringList({"Error in table creation.", "Error in database creation."}));
    QCOMPARE(data.Rows(), QStringList({Sample}));
    data.Drop();
    QCOMPARE(data.boxes.messages.size(), std::size_t{2});
    QCOMPARE(data.db.DBState(), DBNotCreated);
    QCOMPARE(test::Sql("template1", "SELECT count(*) FROM pg_database WHERE datname = "
                                    "'db_company_management'"),
             std::string("0\n"));

    // Left without its table by the server, the database is dropped from another one, never
    // from itself, and the state follows what the server has.
    qputenv("PGOPTIONS", "-c default_transaction_read_only=on");
    data.Create();
    qunsetenv("PGOPTIONS");
    data.Drop();
    QCOMPARE(data.boxes.messages.size(), std::size_t{3});
    QCOMPARE(data.db.DBState(), DBNotCreated);
    QCOMPARE(data.Database_(), std::string("template1"));
    QCOMPARE(test::Sql("template1", "SELECT count(*) FROM pg_database WHERE datname = "
                                    "'db_company_management'"),
             std::string("0\n"));
}

void DatabaseTest::createFailingPartWay_data() {
    QTest::addColumn<QByteArray>("variable"); // set for the sessions opened after the database
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("created");
    // The program speaks UTF-8 whatever client encoding the user's settings name: read as Latin-1,
    // the sample row's phone would be 27 characters long and refused.
    QTest::newRow("another client encoding")
        << QByteArray("PGCLIENTENCODING") << QByteArray("LATIN1") << QStringList() << true;
    QTest::newRow("the reconnection refused")
        << QByteArray("PGOPTIONS") << QByteArray("-c no_such_setting=1")
        << QStringList({"Connection to database failed.", "Error in table creation."}) << false;
}

void DatabaseTest::createFailingPartWay() {
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QStringList, messages);
    QFETCH(bool, created);
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.rows.AppendEmpty(2);
    qputenv(variable, value);
    const bool done = data.Create();
    qunsetenv(variable);
    QCOMPARE(data.Messages(), messages);
    QCOMPARE(done, created);
    QCOMPARE(data.db.DBState(), created ? DBCreated : DBNotCreated);
    QCOMPARE(data.rows.Count(), created ? 1 : 2); // the new table's rows: the sample row
    QCOMPARE(data.Database_(), std::string("db_company_management"));
    QCOMPARE(test::Sql("template1", "SELECT count(*) FROM pg_database WHERE datname = "
                                    "'db_company_management'"),
             std::string("1\n"));
}

void DatabaseTest::dropWithoutADatabase() {
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.rows.AppendEmpty(3);
    data.Drop();
    QCOMPARE(data.Messages(), QStringList({"Error in database deletion."}));
    QVERIFY(data.Message(0).find("does not exist") != std::string::npos);
    QCOMPARE(data.rows.Count(), 0);
    QCOMPARE(data.db.DBState(), DBNotCreated);
    QCOMPARE(data.Database_(), std::string("template1"));
}

void DatabaseTest::dropWhenTheTableIsGone() {
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    test::Sql("db_company_management", "DROP TABLE tb_clients");
    data.Drop();
    QCOMPARE(data.Messages(), QStringList({"Error in table deletion."}));
    QCOMPARE(data.db.DBState(), DBNotCreated);
    QCOMPARE(data.Database_(), std::string("template1"));
    QCOMPARE(test::Sql("template1", "SELECT count(*) FROM pg_database WHERE datname = "
                                    "'db_company_management'"),
             std::string("0\n"));
}

void DatabaseTest::textsRoundTripAndSort_data() {
    QTest::addColumn<int>("sortIndex");
    QTest::addColumn<QStringList>("names"); // in the order the read gives
    QTest::newRow("by name") << 0 << QStringList({"Anna", "Boris", "Vera"});
    QTest::newRow("by phone") << 1 << QStringList({"Vera", "Anna", "Boris"});
    QTest::newRow("by address") << 2 << QStringList({"Boris", "Vera", "Anna"});
}

void DatabaseTest::textsRoundTripAndSort() {
    QFETCH(int, sortIndex);
    QFETCH(QStringList, names);
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    data.Delete("1", SampleTexts); // the sample row
    data.Insert("Vera", "1", "b");
    data.Insert("Anna", "2", "c");
    data.Insert("Boris", "3", "a");
    data.sortIndex = sortIndex;
    data.Read();
    QStringList read;
    for (const QString& row : data.Rows())
        read << row.section('|', 0, 0);
    QCOMPARE(read, names);

    // Hostile texts travel as parameters and come back byte for byte.
    const std::string hostile[] = {"O'Brien",
                                   "back\\slash",
                                   "\"quoted\"",
                                   "semi;colon",
                                   "'); DROP TABLE tb_clients; --",
                                   "Ёжик «в тумане»",
                                   "\xd7\x90\xd7\x91 RTL",
                                   "e\xcc\x81 combining"};
    data.Drop();
    data.Create();
    data.Delete("1", SampleTexts);
    for (const std::string& text : hostile)
        QVERIFY(!data.Insert(text, "+7 (900) 1'2\\3", text).empty());
    data.sortIndex = 0;
    data.Read();
    QCOMPARE(data.rows.Count(), static_cast<int>(std::size(hostile)));
    std::vector<std::string> back;
    for (int row = 0; row < data.rows.Count(); ++row) {
        QCOMPARE(data.rows.Cell(ClientField::Name, row), data.rows.Cell(ClientField::Address, row));
        QCOMPARE(data.rows.Cell(ClientField::Phone, row), std::string_view("+7 (900) 1'2\\3"));
        back.emplace_back(data.rows.Cell(ClientField::Name, row));
    }
    std::sort(back.begin(), back.end());
    std::vector<std::string> expected(std::begin(hostile), std::end(hostile));
    std::sort(expected.begin(), expected.end());
    QVERIFY(back == expected);
    QVERIFY(data.boxes.messages.empty());
}

void DatabaseTest::rowOperationFailures() {
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    const std::string tooLong(200, 'x');
    QCOMPARE(data.Insert(tooLong, "1", "a"), std::string()); // no Id after a failure
    QCOMPARE(data.Messages().value(0), QString("Error in row insertion."));
    QVERIFY(data.Message(0).find("too long") != std::string::npos);
    QCOMPARE(data.Insert("a", std::string(17, '1'), "a"), std::string());
    QCOMPARE(data.Insert("a", "1", std::string(257, 'a')), std::string());
    QCOMPARE(data.Insert(std::string(10000, 'x'), "1", "a"), std::string());
    data.Update("a", "b", "c", "", {});
    data.Update("a", "b", "c", "abc", {});
    data.Delete("", {});
    QCOMPARE(data.Messages(), QStringList({"Error in row insertion.", "Error in row insertion.",
                                           "Error in row insertion.", "Error in row insertion.",
                                           "Error in row updating.", "Error in row updating.",
                                           "Error in row deletion."}));
    // A vanished row: the server calls the statement a success on no row, which is no success.
    QCOMPARE(data.Delete("999999", {}), Change::NoRow);
    QCOMPARE(data.Update("a", "b", "c", "999999", {}), Change::NoRow);
    QCOMPARE(data.Messages().mid(7),
             QStringList({"Error in row deletion.", "Error in row updating."}));
    for (const std::size_t box : {7, 8})
        QVERIFY2(data.Message(box).ends_with("\r\nКлиента с Id 999999 больше нет в таблице.\n"),
                 data.Message(box).c_str());
    QCOMPARE(test::Sql("db_company_management", "SELECT vcName FROM tb_clients"),
             std::string("ФИО\n")); // the table is otherwise untouched
}

void DatabaseTest::updateAndDelete() {
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    const std::string first = data.Insert("Anna", "1", "a");
    const std::string second = data.Insert("Anna", "1", "a");
    QVERIFY(!first.empty() && first != second);
    QCOMPARE(data.Update("Boris", "2", "b", second, {"Anna", "1", "a"}), Change::Done);
    QCOMPARE(data.Delete(first, {"Anna", "1", "a"}), Change::Done);
    QCOMPARE(test::Sql("db_company_management",
                       "SELECT vcName, vcPhone, vcAddress, Id FROM tb_clients ORDER BY Id"),
             std::string("ФИО|Номер телефона|Адрес|1\nBoris|2|b|" + second + "\n"));
    QVERIFY(data.boxes.messages.empty());
}

// Under a locale whose decimal point is a comma, as the program's windows set it from the user's
// settings on a Russian desktop, writes go through: their deadlines are written without it.
void DatabaseTest::writesUnderACommaLocale() {
    QTemporaryDir locales;
    QVERIFY(QProcess::execute(
                "localedef", {"-i", "ru_RU", "-f", "UTF-8", locales.filePath("ru_RU.UTF-8")}) == 0);
    qputenv("LOCPATH", locales.path().toLocal8Bit());
    QVERIFY(std::setlocale(LC_ALL, "ru_RU.UTF-8"));
    struct Back {
        ~Back() {
            std::setlocale(LC_ALL, "C");
            qunsetenv("LOCPATH");
        }
    } back;
    char comma[8];
    std::snprintf(comma, sizeof comma, "%.1f", 0.5);
    QCOMPARE(QByteArray(comma), QByteArray("0,5")); // the locale took
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    const std::string id = data.Insert("Anna", "1", "a");
    QVERIFY(!id.empty());
    QCOMPARE(data.Update("Anna", "2", "a", id, {"Anna", "1", "a"}), Change::Done);
    QCOMPARE(data.Delete(id, {"Anna", "2", "a"}), Change::Done);
    QVERIFY2(data.boxes.messages.empty(), data.Message(0).c_str());
}

void DatabaseTest::failedReadKeepsTheRows() {
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    test::Sql("db_company_management", "DROP TABLE tb_clients");
    data.Read();
    QCOMPARE(data.Messages(), QStringList({"Error in selectin data from table."}));
    QVERIFY(data.Message(0).find("tb_clients") != std::string::npos);
    QCOMPARE(data.Rows(), QStringList({Sample}));
}

void DatabaseTest::readFailingPartWay_data() {
    QTest::addColumn<QString>("failure"); // what the table does at the row with Id 1001
    QTest::addColumn<bool>("connectionLost");
    QTest::newRow("the server's error") << "RAISE EXCEPTION 'row % cannot be read', id" << false;
    QTest::newRow("the connection lost")
        << "PERFORM pg_terminate_backend(pg_backend_pid())" << true;
}

void DatabaseTest::readFailingPartWay() {
    QFETCH(QString, failure);
    QFETCH(bool, connectionLost);
    Database& data = *data_;
    // The rows come in the order of an index, each one made as it is sent: a thousand rows reach
    // the program before the failure does.
    qputenv("PGOPTIONS", "-c enable_sort=off");
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    qunsetenv("PGOPTIONS");
    test::Sql("db_company_management",
              "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) SELECT 'Клиент ' || "
              "lpad(i::text, 5, '0'), '1', 'a' FROM generate_series(1, 3000) AS i");
    data.Read();
    QCOMPARE(data.rows.Count(), 3001);
    test::Sql("db_company_management",
              "ALTER TABLE tb_clients RENAME TO stored_clients;"
              "CREATE INDEX ON stored_clients ( vcName );"
              "CREATE FUNCTION checked(id integer) RETURNS integer LANGUAGE plpgsql STABLE AS $$ "
              "BEGIN IF id > 1000 THEN " +
                  failure.toStdString() +
                  "; END IF; RETURN id; END $$;"
                  "CREATE VIEW tb_clients AS SELECT vcName, vcPhone, vcAddress, checked(Id) AS Id "
                  "FROM stored_clients");

    data.Read();
    QCOMPARE(data.Messages(), QStringList({"Error in selectin data from table."}));
    QVERIFY2(data.Message(0).find(connectionLost ? "terminating connection" : "row 1001") !=
                 std::string::npos,
             data.Message(0).c_str());
    QCOMPARE(data.rows.Count(), 3001); // the grid keeps the rows it had
    QCOMPARE(data.rows.Cell(ClientField::Name, 0), std::string_view("Клиент 00001"));
    QCOMPARE(data.db.LiveResults(), 0L);

    // Every result was taken: the connection is ready for the next statement, or says it is gone.
    test::Sql("db_company_management", connectionLost
                                           ? "SELECT 1"
                                           : "DROP VIEW tb_clients;"
                                             "ALTER TABLE stored_clients RENAME TO tb_clients");
    data.Read();
    if (connectionLost) {
        QCOMPARE(data.Messages().value(1), QString("Error in selectin data from table."));
    } else {
        QCOMPARE(data.boxes.messages.size(), std::size_t{1});
        QCOMPARE(data.rows.Count(), 3001);
        QCOMPARE(data.db.FieldCount(), 4);
    }
}

void DatabaseTest::readBringsTextsAsStored() {
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    data.Delete("1", SampleTexts);
    // Quotes, tabs, backslashes, line breaks, empty texts and NULLs, which read as empty texts.
    test::Sql("db_company_management",
              "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES "
              "( 'a''quote \"double\"', '1' || chr(9) || '2', 'back\\slash' ), "
              "( 'b' || chr(10) || 'line' || chr(13) || chr(10) || 'break', NULL, '' ), "
              "( NULL, '\\', 'tab' || chr(9) || 'end' )");
    data.Read();
    QCOMPARE(data.rows.Count(), 3);
    const std::string_view expected[3][3] = {{"a'quote \"double\"", "1\t2", "back\\slash"},
                                             {"b\nline\r\nbreak", "", ""},
                                             {"", "\\", "tab\tend"}};
    for (int row = 0; row < 3; ++row) {
        for (const ClientField field :
             {ClientField::Name, ClientField::Phone, ClientField::Address})
            QCOMPARE(data.rows.Cell(field, row), expected[row][static_cast<std::size_t>(field)]);
        QCOMPARE(data.rows.Cell(ClientField::Id, row), std::string_view(std::to_string(row + 2)));
    }
    QVERIFY(data.boxes.messages.empty());
}

void DatabaseTest::readParsesEveryText_data() {
    QTest::addColumn<QString>("name"); // each an SQL expression
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("address");
    QTest::newRow("tabs and line breaks") << "chr(9) || 'a' || chr(9) || chr(9)"
                                          << "chr(10) || '1' || chr(13)"
                                          << "'x' || chr(13) || chr(10) || 'y' || chr(10)";
    QTest::newRow("backslashes, one before N") << "chr(92) || 'N'"
                                               << "chr(92) || chr(92) || 'N'"
                                               << "chr(92) || chr(9) || chr(92) || 't' || chr(92)";
    QTest::newRow("control characters") << "chr(8) || chr(12) || chr(11) || chr(1) || chr(27)"
                                        << "chr(127) || chr(31)"
                                        << "'a' || chr(7) || 'b'";
    QTest::newRow("NULLs and empty texts") << "NULL"
                                           << "''"
                                           << "NULL";
    QTest::newRow("every Cyrillic letter")
        << "(SELECT string_agg(chr(c), '') FROM generate_series(1040, 1103) c) || 'Ёё'"
        << "'Ж'"
        << "(SELECT string_agg(chr(c), '') FROM generate_series(1024, 1279) c)";
    QTest::newRow("4-byte UTF-8") << "chr(128512) || chr(119070) || chr(1114111)"
                                  << "chr(65536)"
                                  << "'𝄞 ' || chr(9) || '😀'";
    QTest::newRow("texts as long as their columns") << "repeat('Щ', 128)"
                                                    << "repeat('9', 16)"
                                                    << "repeat(chr(92), 256)";
}

// The rows come as the server sends them (COPY's text form, parsed here) and hold every byte the
// server holds, each field compared with the server's own bytes; the rows handed on as they come
// before the rest are its first rows, lent from its store.
void DatabaseTest::readParsesEveryText() {
    QFETCH(QString, name);
    QFETCH(QString, phone);
    QFETCH(QString, address);
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    test::Sql("db_company_management",
              QString("INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) SELECT %1, %2, %3 "
                      "FROM generate_series(1, 300)")
                  .arg(name, phone, address)
                  .toStdString());
    const std::string stored =
        test::Sql("db_company_management",
                  "SELECT coalesce(encode(convert_to(vcName, 'UTF8'), 'hex'), '') || ' ' || "
                  "coalesce(encode(convert_to(vcPhone, 'UTF8'), 'hex'), '') || ' ' || "
                  "coalesce(encode(convert_to(vcAddress, 'UTF8'), 'hex'), '') || ' ' || Id FROM "
                  "tb_clients ORDER BY vcName, Id");
    ClientRows first;
    const RowSink sink = [&](ClientRows&& rows) {
        if (first.Count() == 0)
            first = std::move(rows);
    };
    Report report;
    const ReadResult read = data.db.ReadClients(SortOrder::Name, report, sink);
    QVERIFY(report.failures.empty());
    QVERIFY(read && read->Count() == 301);
    QVERIFY(first.Count() > 0 && first.Count() < 301);
    QVERIFY(read->Continues(first));
    for (int row = 0; row < first.Count(); ++row)
        QCOMPARE(first.Cell(ClientField::Id, row), read->Cell(ClientField::Id, row));
    const ClientRows& got = *read;
    // The same order as the server's: a row's texts, then its Id, decide.
    std::vector<std::string> lines;
    for (int row = 0; row < got.Count(); ++row) {
        std::string line;
        for (const ClientField field :
             {ClientField::Name, ClientField::Phone, ClientField::Address}) {
            line +=
                QByteArray::fromStdString(std::string(got.Cell(field, row))).toHex().toStdString() +
                ' ';
        }
        lines.push_back(line + std::string(got.Cell(ClientField::Id, row)));
    }
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected;
    for (const QString& line : QString::fromStdString(stored).split('\n', Qt::SkipEmptyParts))
        expected.push_back(line.toStdString());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(lines, expected);
}

void DatabaseTest::emptyTableReadsNoRows() {
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    data.Delete("1", SampleTexts);
    data.Read();
    QCOMPARE(data.rows.Count(), 0);
    QVERIFY(data.boxes.messages.empty());
}

void DatabaseTest::largeTableReadsEveryCell() {
    // Large enough that the rows arrive over many reads of the connection and fill many blocks.
    const int count = 131'073;
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    test::Sql("db_company_management",
              "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) "
              "SELECT 'Клиент ' || lpad(i::text, 7, '0'), '+7 9' || (i % 100), "
              "repeat('ул. Садовая ', i % 9) || i FROM generate_series(1, " +
                  std::to_string(count) + ") AS i");
    data.Read();
    QCOMPARE(data.rows.Count(), count + 1); // and the sample row
    // Every cell, in the order of the read, against the server's own account of the table.
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (int row = 0; row < data.rows.Count(); ++row) {
        for (int f = 0; f < ClientRows::Fields; ++f) {
            const std::string_view cell = data.rows.Cell(static_cast<ClientField>(f), row);
            hash.addData(QByteArrayView(cell.data(), static_cast<qsizetype>(cell.size())));
            hash.addData(f + 1 < ClientRows::Fields ? "|" : "\n");
        }
    }
    QCOMPARE(hash.result().toHex().toStdString() + '\n',
             test::Sql("db_company_management",
                       "SELECT md5(string_agg(vcName || '|' || vcPhone || '|' || vcAddress || "
                       "'|' || Id || E'\\n', '' ORDER BY vcName)) FROM tb_clients"));
    QVERIFY(data.boxes.messages.empty());
}

void DatabaseTest::connectionLostMidSession() {
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    // The server ends the program's session between two commands, as a restart of the server
    // would: each command finds out before it sends, and goes on on a new connection.
    const auto endSession = [&] {
        // Waits until the session has ended: a restart ends it long before the next command.
        test::Sql("template1", "SELECT pg_terminate_backend(" +
                                   std::to_string(PQbackendPID(data.db.Connection())) + ", 10000)");
    };
    endSession();
    data.Read();
    QCOMPARE(data.Rows(), QStringList({Sample}));
    endSession();
    const std::string id = data.Insert("a", "b", "c");
    QCOMPARE(id, std::string("2"));
    endSession();
    QCOMPARE(data.Update("a", "b", "d", id, {"a", "b", "c"}), Change::Done);
    endSession();
    QCOMPARE(data.Delete("1", SampleTexts), Change::Done);
    QCOMPARE(
        test::Sql("db_company_management", "SELECT vcName, vcPhone, vcAddress, Id FROM tb_clients"),
        std::string("a|b|d|2\n"));
    endSession();
    data.Drop();
    QVERIFY2(data.boxes.messages.empty(), data.Message(0).c_str());
    QCOMPARE(data.Database_(), std::string("template1"));
    endSession();
    data.Create();
    QCOMPARE(data.Rows(), QStringList({Sample}));
    QVERIFY2(data.boxes.messages.empty(), data.Message(0).c_str());
}

void DatabaseTest::connectionLostUnderAStatement() {
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    // The session ends while the statement runs: a read goes again on a new connection; a write,
    // whose outcome is unknown, is not sent again and fails, and the next command reconnects.
    test::Sql("db_company_management",
              "CREATE FUNCTION ending() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
              "IF NEW.vcName = 'end' THEN PERFORM pg_terminate_backend(pg_backend_pid()); END IF; "
              "RETURN NEW; END $$;"
              "CREATE TRIGGER ending BEFORE INSERT ON tb_clients FOR EACH ROW "
              "EXECUTE FUNCTION ending()");
    QCOMPARE(data.Insert("end", "1", "a"), std::string());
    QCOMPARE(data.Messages(), QStringList({"Error in row insertion."}));
    QCOMPARE(test::Sql("db_company_management", "SELECT count(*) FROM tb_clients"),
             std::string("1\n")); // sent once, never again
    QCOMPARE(data.Insert("next", "1", "a"), std::string("3"));
    QCOMPARE(data.boxes.messages.size(), std::size_t{1});
}

void DatabaseTest::anotherClientEncoding() {
    // The user's settings name another client encoding; the texts still travel as UTF-8 and reach
    // the table as typed, as a UTF-8 connection sees it.
    qputenv("PGCLIENTENCODING", "WIN1251");
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    const std::string id = data.Insert("Пётр Ёлкин", "+7 900", "ул. Щорса, 1 — «Ж»");
    data.Read();
    qunsetenv("PGCLIENTENCODING");
    QVERIFY2(data.boxes.messages.empty(), data.Message(0).c_str());
    QVERIFY(
        data.Rows().contains(QString::fromStdString("Пётр Ёлкин|+7 900|ул. Щорса, 1 — «Ж»|" + id)));
    QCOMPARE(test::Sql("db_company_management",
                       "SELECT vcName || '|' || vcPhone || '|' || vcAddress FROM tb_clients "
                       "WHERE Id = " +
                           id),
             std::string("Пётр Ёлкин|+7 900|ул. Щорса, 1 — «Ж»\n"));
}

void DatabaseTest::withoutAConnectionNothingIsSent() {
    Database& data = *data_;
    data.rows.AppendEmpty(2);
    data.db.RestoreState(DBCreated);
    data.Read();
    QCOMPARE(data.Insert("a", "b", "c"), std::string());
    data.Update("a", "b", "c", "1", {});
    data.Delete("1", {});
    QVERIFY(!data.Drop()); // nothing could be sent: the database may well be there
    QCOMPARE(data.db.DBState(), DBCreated);
    data.db.RestoreState(DBNotCreated);
    QVERIFY(!data.Create());
    QCOMPARE(
        data.Messages(),
        QStringList({"Error in selectin data from table.", "Error in row insertion.",
                     "Error in row updating.", "Error in row deletion.", "Error in table deletion.",
                     "Error in database deletion.", "Error in database creation."}));
    for (const test::RecordedBox& box : data.boxes.messages)
        QVERIFY(box.text.ends_with("\r\nThere is no connection to the database server.\n"));
    QCOMPARE(data.db.DBState(), DBNotCreated);
    QVERIFY(!data.db.Connection());
}

namespace {

// Collects the announcements that reach db until count have come or ms have passed.
std::vector<Announcement> Announcements(ClientDatabase& db, std::size_t count, int ms = 10000) {
    std::vector<Announcement> taken;
    QElapsedTimer waited;
    waited.start();
    while (taken.size() < count && waited.elapsed() < ms) {
        db.WaitForAnnouncements(200);
        for (Announcement& announcement : db.TakeAnnouncements())
            taken.push_back(std::move(announcement));
    }
    return taken;
}

QStringList Described(const std::vector<Announcement>& announcements) {
    QStringList lines;
    for (const Announcement& announcement : announcements)
        lines << QString(QChar(static_cast<char>(announcement.what))) + ' ' +
                     QString::fromStdString(announcement.id);
    return lines;
}

} // namespace

void DatabaseTest::changesAreAnnounced() {
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    Report report;
    QVERIFY(data.db.Listen(report));
    // Another copy of the program on the same database, on a connection of its own.
    ClientDatabase other;
    other.RestoreState(DBCreated);
    Failure failure;
    QVERIFY(other.Connect({}, {}, failure));
    std::string id;
    QCOMPARE(other.InsertClient("Anna", "1", "a", id, report), Change::Done);
    QCOMPARE(other.UpdateClient("Anna", "2", "a", id, {"Anna", "1", "a"}, report), Change::Done);
    QCOMPARE(other.DeleteClient(id, {"Anna", "2", "a"}, report), Change::Done);
    std::string newId;
    QCOMPARE(other.RestoreClient("Anna", "2", "a", id, newId, report), Change::Done);
    QVERIFY(newId.empty());
    // Refused and unguarded changes announce nothing.
    QCOMPARE(other.UpdateClient("x", "y", "z", id, {"Anna", "1", "a"}, report), Change::Conflict);
    QCOMPARE(Described(Announcements(data.db, 4)),
             QStringList({"I " + QString::fromStdString(id), "U " + QString::fromStdString(id),
                          "D " + QString::fromStdString(id), "I " + QString::fromStdString(id)}));
    // This copy's own changes are not announced to itself.
    data.Insert("Boris", "2", "b");
    QVERIFY(Announcements(data.db, 1, 500).empty());

    // A connection lost and replaced listens again; the count of connections tells that
    // announcements may have been missed meanwhile.
    const std::uint64_t before = data.db.Connections();
    test::Sql("template1", "SELECT pg_terminate_backend(" +
                               std::to_string(PQbackendPID(data.db.Connection())) + ", 10000)");
    data.Read();
    QVERIFY(data.db.Connections() > before);
    QCOMPARE(other.DeleteClient(id, {"Anna", "2", "a"}, report), Change::Done);
    QCOMPARE(Described(Announcements(data.db, 1)),
             QStringList({"D " + QString::fromStdString(id)}));

    // A wait for announcements ends when another thread wakes it.
    QElapsedTimer waited;
    waited.start();
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        data.db.Wake();
    });
    QVERIFY(!data.db.WaitForAnnouncements(60000));
    waker.join();
    QVERIFY(waited.elapsed() < 30000);
    QVERIFY2(Sentences(report).size() == 1, Sentences(report).front().c_str()); // the conflict's
    QVERIFY2(data.boxes.messages.empty(), data.Message(0).c_str());
}

void DatabaseTest::burstIsFetchedInOneStatement() {
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    Report report;
    QVERIFY(data.db.Listen(report));
    test::Sql("db_company_management",
              "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) SELECT 'Клиент ' || i, '1', "
              "'a' FROM generate_series(1, 10010) AS i");
    QCOMPARE(Announcements(data.db, 10010).size(), std::size_t{10010}); // by the table's trigger
    // 10,000 clients changed in one transaction of another desk, announced as the program does.
    test::OtherDesk desk;
    desk.Sql("BEGIN;"
             "WITH changed AS ( UPDATE tb_clients SET vcPhone = '9' WHERE Id BETWEEN 2 AND 9991 "
             "RETURNING Id ) SELECT Id, pg_notify('tb_clients', 'U ' || Id) FROM changed;"
             "WITH gone AS ( DELETE FROM tb_clients WHERE Id BETWEEN 9992 AND 10001 RETURNING Id ) "
             "SELECT Id, pg_notify('tb_clients', 'D ' || Id) FROM gone;"
             "COMMIT");
    const std::vector<Announcement> burst = Announcements(data.db, 10000);
    QCOMPARE(burst.size(), std::size_t{10000});
    std::vector<std::string> ids;
    for (const Announcement& announcement : burst)
        ids.push_back(announcement.id);
    ids.push_back("not a number"); // left out of the statement
    const std::optional<Fetched> fetched = data.db.FetchClients(ids, report);
    QVERIFY(fetched);
    QCOMPARE(fetched->rows.Count(), 9990);
    for (int row = 0; row < fetched->rows.Count(); ++row)
        QCOMPARE(fetched->rows.Cell(ClientField::Phone, row), std::string_view("9"));
    QCOMPARE(fetched->gone.size(), std::size_t{11});
    QCOMPARE(fetched->gone.front(), std::string("9992"));
    QVERIFY(Sentences(report).empty());
}

namespace {

// The payloads said on tb_clients to listener until "end", which the writer says in a transaction
// of its own after the statement: notifications arrive in the order their transactions committed,
// so nothing the statement caused can come later.
QStringList HeardUntilTheEnd(PGconn* listener) {
    QStringList heard;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        pollfd readable{PQsocket(listener), POLLIN, 0};
        ::poll(&readable, 1, 200);
        if (!PQconsumeInput(listener))
            break;
        while (PGnotify* note = PQnotifies(listener)) {
            const std::unique_ptr<PGnotify, void (*)(void*)> owned(note, PQfreemem);
            if (std::strcmp(note->relname, ChangesChannel) != 0)
                heard << QString("on %1: %2").arg(note->relname, note->extra);
            else if (std::strcmp(note->extra, "end") == 0)
                return heard;
            else
                heard << note->extra;
        }
    }
    return heard << "<no end>";
}

} // namespace

void DatabaseTest::triggerAnnouncesEveryWriter_data() {
    // Another program's statement on the table of Anna (Id 1) and Boris (Id 2), and what every
    // copy then hears.
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("heard");
    QTest::newRow("insert") << "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES "
                               "( 'Vera', '3', 'c' ), ( 'Gleb', '4', 'd' )"
                            << QStringList{"I 3", "I 4"};
    QTest::newRow("update of the texts")
        << "UPDATE tb_clients SET vcPhone = '9', vcAddress = NULL WHERE Id = 2"
        << QStringList{"U 2"};
    QTest::newRow("update of the Id")
        << "UPDATE tb_clients SET Id = 7 WHERE Id = 2" << QStringList{"D 2", "I 7"};
    QTest::newRow("delete") << "DELETE FROM tb_clients WHERE vcName = 'Anna'" << QStringList{"D 1"};
    QTest::newRow("delete of nobody") << "DELETE FROM tb_clients WHERE Id = 99" << QStringList{};
    QTest::newRow("truncate") << "TRUNCATE tb_clients" << QStringList{"T"};
    QTest::newRow("rolled back") << "BEGIN; DELETE FROM tb_clients; ROLLBACK" << QStringList{};
    QTest::newRow("several in one transaction")
        << "BEGIN; INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES ( 'Vera', '3', "
           "'c' ); UPDATE tb_clients SET vcName = upper ( vcName ); DELETE FROM tb_clients WHERE "
           "Id = 1; COMMIT"
        << QStringList{"I 3", "U 1", "U 2", "U 3", "D 1"};
    // As the program writes: its own pg_notify and the trigger's say the same in one transaction,
    // which PostgreSQL delivers once.
    QTest::newRow("announced by the writer too")
        << "WITH changed AS ( UPDATE tb_clients SET vcPhone = '5' RETURNING Id ) SELECT Id, "
           "pg_notify ( 'tb_clients', 'U ' || Id ) FROM changed"
        << QStringList{"U 1", "U 2"};
    QTest::newRow("added by the program")
        << "WITH added AS ( INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES ( 'Vera', "
           "'3', 'c' ) RETURNING Id ) SELECT Id, pg_notify ( 'tb_clients', 'I ' || Id ) FROM added"
        << QStringList{"I 3"};
}

// A table made elsewhere, as the program makes it, with the trigger installed as an administrator
// would: every change of another program is announced as the program's copies announce theirs.
void DatabaseTest::triggerAnnouncesEveryWriter() {
    QFETCH(QString, statement);
    QFETCH(QStringList, heard);
    test::DropClientsDatabase();
    test::Sql("template1",
              "CREATE DATABASE db_company_management ENCODING 'UTF8' TEMPLATE template0");
    test::Sql(ClientsDBName,
              "CREATE TABLE tb_clients ( vcName VARCHAR ( 128 ), vcPhone VARCHAR ( 16 ), vcAddress "
              "VARCHAR ( 256 ), Id SERIAL PRIMARY KEY );");
    QCOMPARE(test::Sql(ClientsDBName, ChangeTriggerExists), std::string("0\n"));
    // Once through libpq in one PQexec, and again through psql as the setup tool's manual says:
    // the second replaces the first.
    test::Sql(ClientsDBName, InstallChangeTrigger);
    QProcess psql;
    psql.start("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", ClientsDBName});
    psql.write(InstallChangeTrigger);
    psql.closeWriteChannel();
    QVERIFY(psql.waitForFinished());
    QVERIFY2(psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0,
             psql.readAllStandardError().constData());
    QCOMPARE(test::Sql(ClientsDBName, ChangeTriggerExists), std::string("1\n"));
    QCOMPARE(test::Sql(ClientsDBName, "SELECT tgname FROM pg_trigger WHERE tgrelid = "
                                      "'tb_clients'::regclass ORDER BY tgname"),
             std::string("tb_clients_announce\ntb_clients_announce_truncate\n"));
    test::Sql(ClientsDBName, "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES "
                             "( 'Anna', '1', 'a' ), ( 'Boris', '2', 'b' )");
    {
        const ConnHandle listener(PQsetdbLogin("", "", nullptr, nullptr, ClientsDBName, "", ""));
        QCOMPARE(PQstatus(listener.get()), CONNECTION_OK);
        QCOMPARE(PQresultStatus(OwnResult(PQexec(listener.get(), "LISTEN tb_clients")).get()),
                 PGRES_COMMAND_OK);
        test::OtherDesk writer;
        writer.Sql(statement.toStdString());
        writer.Sql("SELECT pg_notify ( 'tb_clients', 'end' )");
        QCOMPARE(HeardUntilTheEnd(listener.get()), heard);
    }
    test::DropClientsDatabase();
}

void DatabaseTest::noSaveOverwritesAnotherUsersChange() {
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    const std::string id = data.Insert("Anna", "1", "a");
    // The row editor shows Anna's texts; meanwhile another user changes her phone. A save of the
    // name alone leaves the phone as the other user wrote it, and hands back the client as stored.
    test::OtherDesk desk;
    desk.Sql("UPDATE tb_clients SET vcPhone = '7' WHERE Id = " + id);
    ClientFields current;
    QCOMPARE(data.Update("Boris", "1", "a", id, {"Anna", "1", "a"}, &current), Change::Done);
    QCOMPARE(current, (ClientFields{"Boris", "7", "a"}));
    // Both change the name: the save meets the other user's and says so.
    desk.Sql("UPDATE tb_clients SET vcName = 'Bob' WHERE Id = " + id);
    QCOMPARE(data.Update("Boris", "7", "b", id, {"Anna", "7", "a"}, &current), Change::Conflict);
    QCOMPARE(current, (ClientFields{"Bob", "7", "a"}));
    QCOMPARE(data.Messages(), QStringList({"Error in row updating."}));
    QVERIFY2(data.Message(0).find("\r\nКлиента с Id " + id +
                                  " изменил другой пользователь: \"Bob\", \"7\", \"a\".\n"
                                  "В полях редактора остались ваши тексты: «Сохранить» ещё раз "
                                  "запишет их") != std::string::npos,
             data.Message(0).c_str());
    QCOMPARE(test::Sql("db_company_management",
                       "SELECT vcName, vcAddress FROM tb_clients WHERE Id = " + id),
             std::string("Bob|a\n"));
    // Saved again, knowing the other user's texts, it writes the user's.
    QCOMPARE(data.Update("Boris", "1", "a", id, {"Bob", "7", "a"}, &current), Change::Done);
    QCOMPARE(current, (ClientFields{"Boris", "1", "a"}));

    // A stale delete leaves another user's edit alone.
    desk.Sql("UPDATE tb_clients SET vcAddress = 'b' WHERE Id = " + id);
    QCOMPARE(data.Delete(id, {"Boris", "1", "a"}, &current), Change::Conflict);
    QCOMPARE(data.Messages().value(1), QString("Error in row deletion."));
    QCOMPARE(current, (ClientFields{"Boris", "1", "b"}));
    QCOMPARE(test::Sql("db_company_management",
                       "SELECT vcName, vcAddress FROM tb_clients WHERE Id = " + id),
             std::string("Boris|b\n"));

    // A NULL shows as an empty text, and matches one.
    desk.Sql("UPDATE tb_clients SET vcPhone = NULL WHERE Id = " + id);
    QCOMPARE(data.Delete(id, {"Boris", "", "b"}), Change::Done);
    QCOMPARE(data.boxes.messages.size(), std::size_t{2});
}

void DatabaseTest::severalDeletedInOneStatement_data() {
    // What another user does to the second client between this copy's read and its delete.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("expected"); // how the delete ends, and the second client with it
    QTest::addColumn<QString>("said"); // the failure text's line about the second client
    QTest::newRow("nobody else") << "" << int(Change::Done) << "";
    QTest::newRow("another user's change")
        << "UPDATE tb_clients SET vcPhone = '7' WHERE Id = %1" << int(Change::Conflict)
        << "Клиента с Id %1 изменил другой пользователь: \"Boris, {x}\", \"7\", \"b\".\n"
           "Удалено клиентов: 2 из 3; остальные остались в таблице.\n";
    QTest::newRow("already deleted") << "DELETE FROM tb_clients WHERE Id = %1" << int(Change::NoRow)
                                     << "Клиента с Id %1 больше нет в таблице.\n"
                                        "Удалено клиентов: 2 из 3; остальные остались в таблице.\n";
}

void DatabaseTest::severalDeletedInOneStatement() {
    QFETCH(QString, meanwhile);
    QFETCH(int, expected);
    QFETCH(QString, said);
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    // Texts that an array literal must carry unchanged: quotes, a backslash, braces and commas, the
    // word NULL, and a NULL of the table, which shows as an empty text.
    const std::vector<ClientFields> texts = {
        {"Anna \"the\" first", "1", "a\\b"}, {"Boris, {x}", "NULL", "b"}, {"Вера", "", "c'"}};
    std::vector<std::string> ids;
    for (const ClientFields& client : texts)
        ids.push_back(data.Insert(client[0], client[1], client[2]));
    test::OtherDesk desk;
    desk.Sql("UPDATE tb_clients SET vcPhone = NULL WHERE Id = " + ids[2]);
    if (!meanwhile.isEmpty())
        desk.Sql(meanwhile.arg(QString::fromStdString(ids[1])).toStdString());
    // What the table keeps: every client but those the delete is to reach.
    const std::string goes =
        ids[0] + ", " + ids[2] + (expected == int(Change::Done) ? ", " + ids[1] : "");
    const std::string left =
        test::Sql("db_company_management",
                  "SELECT Id FROM tb_clients WHERE Id <> ALL ( ARRAY[" + goes + "] ) ORDER BY Id");
    // Another copy hears of each client deleted.
    ClientDatabase other;
    other.RestoreState(DBCreated);
    Failure failure;
    Report heard;
    QVERIFY(other.Connect({}, {}, failure) && other.Listen(heard));

    Report report;
    std::vector<Change> each;
    std::vector<ClientFields> current;
    QCOMPARE(int(data.db.DeleteClients(ids, texts, report, each, current)), expected);
    const auto second = static_cast<Change>(expected);
    QVERIFY(each == std::vector<Change>({Change::Done, second, Change::Done}));
    QCOMPARE(test::Sql("db_company_management", "SELECT Id FROM tb_clients ORDER BY Id"), left);
    if (said.isEmpty()) {
        QCOMPARE(Sentences(report), std::vector<std::string>());
    } else {
        QCOMPARE(Sentences(report).size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(Sentences(report)[0]),
                 "Error in row deletion.\r\n" + said.arg(QString::fromStdString(ids[1])));
    }
    if (second == Change::Conflict)
        QCOMPARE(current[1], (ClientFields{"Boris, {x}", "7", "b"}));
    QStringList deleted;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (each[i] == Change::Done)
            deleted << "D " + QString::fromStdString(ids[i]);
    QCOMPARE(Described(Announcements(other, deleted.size())), deleted);
    QCOMPARE(data.db.LiveResults(), 0L);

    // Put back in one statement under their Ids, with their texts; an Id another client took
    // meanwhile keeps that client, and its client comes back under a new Id.
    desk.Sql("INSERT INTO tb_clients ( vcName, vcPhone, vcAddress, Id ) VALUES ( 'Other', '2', "
             "'o', " +
             ids[0] + " )");
    std::vector<std::string> gone;
    std::vector<ClientFields> theirTexts;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (each[i] == Change::Done) {
            gone.push_back(ids[i]);
            theirTexts.push_back(texts[i]);
        }
    Report restoring;
    std::vector<Change> back;
    std::vector<std::string> newIds;
    QCOMPARE(data.db.RestoreClients(gone, theirTexts, restoring, back, newIds), Change::Taken);
    QCOMPARE(back.front(), Change::Taken);
    QVERIFY(std::all_of(back.begin() + 1, back.end(), [](Change c) { return c == Change::Done; }));
    QVERIFY(std::all_of(newIds.begin() + 1, newIds.end(), [](auto& id) { return id.empty(); }));
    QCOMPARE(Sentences(restoring).size(), std::size_t{1});
    QCOMPARE(Sentences(restoring)[0], "Id " + ids[0] +
                                          " занят другим клиентом: удалённый клиент возвращён в "
                                          "таблицу под новым Id " +
                                          newIds.front() + ".\n");
    QCOMPARE(test::Sql("db_company_management",
                       "SELECT vcName, vcPhone, vcAddress FROM tb_clients WHERE Id = " + ids[0]),
             std::string("Other|2|o\n"));
    QCOMPARE(
        test::Sql("db_company_management",
                  "SELECT vcName, vcPhone, vcAddress FROM tb_clients WHERE Id = " + newIds.front()),
        std::string("Anna \"the\" first|1|a\\b\n"));
    QCOMPARE(test::Sql("db_company_management",
                       "SELECT vcName, vcPhone, vcAddress FROM tb_clients WHERE Id = " + ids[2]),
             std::string("Вера||c'\n"));
    if (second == Change::Done)
        QCOMPARE(
            test::Sql("db_company_management",
                      "SELECT vcName, vcPhone, vcAddress FROM tb_clients WHERE Id = " + ids[1]),
            std::string("Boris, {x}|NULL|b\n"));
    // The other user's client, announced by the table's trigger, and those put back.
    QCOMPARE(Described(Announcements(other, back.size() + 1)).size(), back.size() + 1);

    // The same again, as after an answer lost on the way: every client is found where the first
    // attempt put it, and nobody is added twice.
    const std::string all = test::ClientsById();
    Report again;
    std::vector<Change> backAgain;
    std::vector<std::string> newIdsAgain;
    QCOMPARE(data.db.RestoreClients(gone, theirTexts, again, backAgain, newIdsAgain),
             Change::Taken);
    QVERIFY(backAgain == back);
    QVERIFY(newIdsAgain == newIds);
    QCOMPARE(test::ClientsById(), all);
}

void DatabaseTest::severalOfThemGone() {
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    const std::string id = data.Insert("Anna", "1", "a");
    // Twelve clients no longer there, two of them with Ids the table cannot hold: they fail
    // nothing, and the one that is there goes. The failure text names ten and counts the rest.
    std::vector<std::string> ids = {"abc", "99999999999"};
    for (int n = 1; n <= 10; ++n)
        ids.push_back(std::to_string(100000 + n));
    ids.push_back(id);
    std::vector<ClientFields> befores(ids.size(), ClientFields{"x", "y", "z"});
    befores.back() = {"Anna", "1", "a"};
    Report report;
    std::vector<Change> each;
    std::vector<ClientFields> current;
    QCOMPARE(data.db.DeleteClients(ids, befores, report, each, current), Change::NoRow);
    QCOMPARE(each.back(), Change::Done);
    QCOMPARE(std::count(each.begin(), each.end(), Change::NoRow), 12L);
    QCOMPARE(test::Sql("db_company_management", "SELECT count(*) FROM tb_clients"),
             std::string("1\n")); // the sample row
    QCOMPARE(Sentences(report).size(), std::size_t{1});
    const QString text = QString::fromStdString(Sentences(report)[0]);
    QVERIFY2(text.startsWith("Error in row deletion.\r\nКлиента с Id abc больше нет в таблице.\n"),
             qPrintable(text));
    QCOMPARE(text.count("больше нет в таблице"), 10);
    QVERIFY2(text.endsWith("Клиента с Id 100008 больше нет в таблице.\nИ ещё клиентов: 2.\n"
                           "Удалено клиентов: 1 из 13; остальные остались в таблице.\n"),
             qPrintable(text));
}

void DatabaseTest::dropWithAnotherDeskConnected_data() {
    QTest::addColumn<bool>("leaves"); // the other desk closes its connection when told
    QTest::newRow("a copy that leaves when told") << true;
    QTest::newRow("a connection that stays") << false;
}

void DatabaseTest::dropWithAnotherDeskConnected() {
    QFETCH(bool, leaves);
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    std::optional<test::OtherDesk> desk;
    std::thread copy;
    QStringList heard;
    if (leaves) {
        // Another copy, listening on its own thread, closes its connection at the announcement.
        auto other = std::make_shared<ClientDatabase>();
        other->RestoreState(DBCreated);
        Failure failure;
        Report report;
        QVERIFY(other->Connect({}, {}, failure) && other->Listen(report));
        copy = std::thread([other, &heard] {
            heard = Described(Announcements(*other, 1));
            other->Disconnect();
        });
    } else {
        desk.emplace(); // a session that never goes: the server ends it as a last resort
    }
    data.Drop();
    if (copy.joinable())
        copy.join();
    QVERIFY2(data.boxes.messages.empty(), data.Message(0).c_str());
    QCOMPARE(data.db.DBState(), DBNotCreated);
    QCOMPARE(data.Database_(), std::string("template1"));
    QCOMPARE(test::Sql("template1", "SELECT count(*) FROM pg_database WHERE datname = "
                                    "'db_company_management'"),
             std::string("0\n"));
    if (leaves)
        QCOMPARE(heard, QStringList({"X "}));
    else
        QVERIFY(!desk->Open());

    // A copy without the database listens where it is connected, and hears the creation.
    ClientDatabase other;
    Failure failure;
    Report report;
    QVERIFY(other.Connect({}, {}, failure) && other.Listen(report));
    QVERIFY(data.Create());
    QCOMPARE(Described(Announcements(other, 1)), QStringList({"C "}));
}

void DatabaseTest::readWaitsOutARestart() {
    const QByteArray control = qgetenv("VX_TEST_SERVER_CONTROL");
    if (control.isEmpty())
        QFAIL("no control of the test server (run the tests through scripts/test.sh)");
    Database& data = *data_;
    // The rows stream in the order of an index, a little slowed down, so that the server can
    // restart while they come.
    qputenv("PGOPTIONS", test::SlowReadOptions);
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    test::Sql("db_company_management",
              "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) SELECT 'Клиент ' || "
              "lpad(i::text, 6, '0'), '1', 'a' FROM generate_series(1, 200000) AS i");
    test::SlowReads(4000, 0.02);
    std::atomic<std::int64_t> received = 0;
    data.db.CountRowsIn(&received);
    const std::uint64_t connections = data.db.Connections();
    std::atomic<bool> restarted = false;
    std::thread restart([&] {
        for (int waited = 0; received < 20000 && waited < 3000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string script = "bash " + control.toStdString();
        restarted = std::system((script + " stop").c_str()) == 0 &&
                    std::system((script + " start").c_str()) == 0;
    });
    // Each attempt hands on its rows as they come, the first of them replacing those handed on
    // before: the attempt the restart broke, then the next.
    int fresh = 0;
    ClientRows handed;
    const RowSink sink = [&](ClientRows&& rows) {
        fresh += !rows.Continues(handed);
        handed = std::move(rows);
    };
    Report report;
    const ReadResult read = data.db.ReadClients(SortOrder::Name, report, sink);
    restart.join();
    qunsetenv("PGOPTIONS");
    data.db.CountRowsIn(nullptr);
    QVERIFY(restarted);
    QVERIFY2(report.failures.empty(),
             report.failures.empty() ? "" : Sentence(report.failures[0]).c_str());
    QVERIFY(read);
    QCOMPARE(read->Count(), 200001);
    QCOMPARE(read->Cell(ClientField::Name, 0), std::string_view("Клиент 000001"));
    QCOMPARE(fresh, 2);
    QVERIFY(read->Continues(handed));
    QVERIFY(received > 200001);                   // the read began again
    QVERIFY(data.db.Connections() > connections); // on a new connection
}

void DatabaseTest::givenUpWriteIsNeverAppliedLater_data() {
    QTest::addColumn<int>("write"); // 0 insert, 1 update, 2 delete, 3 and 4 of several clients
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("fate");
    QTest::newRow("insert") << 0 << "Error in row insertion."
                            << "Клиент \"Vera\", \"3\", \"c\" не добавлен";
    QTest::newRow("update") << 1 << "Error in row updating."
                            << "Изменение клиента с Id 2 не сохранено";
    QTest::newRow("delete") << 2 << "Error in row deletion."
                            << "Клиент с Id 2 не удалён";
    QTest::newRow("delete of several") << 3 << "Error in row deletion."
                                       << "Из 2 клиентов не удалены 1";
    QTest::newRow("several put back") << 4 << "Error in row insertion."
                                      << "Из 2 клиентов не возвращены 2";
}

void DatabaseTest::givenUpWriteIsNeverAppliedLater() {
    QFETCH(int, write);
    QFETCH(QString, failure);
    QFETCH(QString, fate);
    Database& data = *data_;
    QVERIFY(data.Connect(DBNotCreated));
    data.Create();
    const std::string id = data.Insert("Anna", "1", "a");
    const std::string before = test::ClientsById();
    // The server process of the program's connection stops: the write gets no answer, nor does
    // the cancel; the connection is given up.
    const auto server = static_cast<pid_t>(PQbackendPID(data.db.Connection()));
    // The stopped process cannot be seen to end: what the write's deadline says is waited for.
    data.db.SetWriteSeconds(3);
    QCOMPARE(::kill(server, SIGSTOP), 0);
    data.db.Begin(1);
    std::thread giveUp([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        data.db.Cancelling().Request(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        data.db.Cancelling().Abandon(1);
    });
    Report report;
    std::string newId;
    std::vector<Change> each;
    std::vector<ClientFields> current;
    std::vector<std::string> newIds;
    const Change change =
        write == 0   ? data.db.InsertClient("Vera", "3", "c", newId, report)
        : write == 1 ? data.db.UpdateClient("Anna", "7", "a", id, {"Anna", "1", "a"}, report)
        : write == 2 ? data.db.DeleteClient(id, {"Anna", "1", "a"}, report)
        : write == 3
            ? data.db.DeleteClients({id, "900"}, {{"Anna", "1", "a"}, {"Vera", "3", "c"}}, report,
                                    each, current)
            : data.db.RestoreClients({"900", "901"}, {{"Vera", "3", "c"}, {"Ivan", "4", "d"}},
                                     report, each, newIds);
    giveUp.join();
    data.db.End();
    ::kill(server, SIGCONT);
    QCOMPARE(change, Change::Failed);
    QCOMPARE(Sentences(report).size(), std::size_t{1});
    const QString text = QString::fromStdString(Sentences(report)[0]);
    QVERIFY2(text.startsWith(failure + "\r\n") && text.contains(fate), qPrintable(text));
    // The process, continued, ends without carrying out the write.
    const std::string gone =
        "SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(server);
    for (int waited = 0; test::Sql("template1", gone) != "0\n" && waited < 500; ++waited)
        QTest::qWait(20);
    QCOMPARE(test::Sql("template1", gone), std::string("0\n"));
    QCOMPARE(test::ClientsById(), before);
    // The next command goes on a new connection.
    data.db.Begin(2);
    QCOMPARE(data.Insert("Boris", "2", "b").empty(), false);
    data.db.End();
    QVERIFY2(data.boxes.messages.empty(), data.Message(0).c_str());
}

namespace {

// A primary and its standby of the test's own (tests/support/replica-pair.sh), removed whatever
// happens.
class ReplicaPair {
public:
    ReplicaPair() {
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther |
                                               QFile::ReadGroup | QFile::ExeGroup);
        started_ = Run("start");
    }
    ~ReplicaPair() { Run("stop"); }
    ReplicaPair(const ReplicaPair&) = delete;
    ReplicaPair& operator=(const ReplicaPair&) = delete;

    bool Run(const char* what) {
        const QString script = QFileInfo(qEnvironmentVariable("VX_TEST_SERVER_CONTROL"))
                                   .dir()
                                   .filePath("replica-pair.sh");
        return QProcess::execute("bash", {script, what, dir_.path(), Port}) == 0;
    }
    bool Started() const { return started_; }
    std::string Socket(const char* which) const {
        return dir_.filePath(QString(which) + "-socket").toStdString();
    }
    // The rows sql gives on one of the two servers, as test::Sql gives them.
    std::string Sql(const char* which, const std::string& sql) const {
        const ConnHandle conn(PQsetdbLogin(Socket(which).c_str(), Port, nullptr, nullptr,
                                           "db_company_management", "", ""));
        const ResultHandle result = OwnResult(PQexec(conn.get(), sql.c_str()));
        std::string rows;
        for (int row = 0; row < PQntuples(result.get()); ++row)
            rows += std::string(PQgetvalue(result.get(), row, 0)) + '\n';
        return rows;
    }

    static constexpr char Port[] = "5432"; // of the sockets, each in a folder of its own

private:
    QTemporaryDir dir_;
    bool started_ = false;
};

} // namespace

void DatabaseTest::failoverReachesTheNewPrimary() {
    if (qEnvironmentVariableIsEmpty("VX_TEST_SERVER_CONTROL"))
        QFAIL("no test support scripts (run the tests through scripts/test.sh)");
    ReplicaPair pair;
    QVERIFY(pair.Started());
    Database& data = *data_;
    // The host line lists both, the primary first: libpq tries no other host once one has
    // answered, and a standby would refuse the database until it had replayed its creation.
    data.host = pair.Socket("primary") + "," + pair.Socket("standby");
    data.port = ReplicaPair::Port;
    QVERIFY(data.Connect(DBNotCreated));
    QVERIFY2(data.Create(), data.Message(0).c_str());
    QCOMPARE(data.Insert("Anna", "1", "a"), std::string("2"));
    // The standby has it too, once it has replayed the primary's changes.
    for (int waited = 0;
         pair.Sql("standby", "SELECT count(*) FROM tb_clients") != "2\n" && waited < 500; ++waited)
        QTest::qWait(20);
    QCOMPARE(pair.Sql("standby", "SELECT count(*) FROM tb_clients"), std::string("2\n"));
    // Another copy lists the standby first: its writes still go to the primary.
    ClientDatabase other;
    other.RestoreState(DBCreated);
    Failure failure;
    std::string otherId;
    Report report;
    QVERIFY2(other.Connect(pair.Socket("standby") + "," + pair.Socket("primary"), ReplicaPair::Port,
                           failure),
             failure.explanation.c_str());
    QCOMPARE(other.InsertClient("Vera", "3", "c", otherId, report), Change::Done);
    QCOMPARE(otherId, std::string("3"));
    other.Disconnect();

    QVERIFY(pair.Run("stop-primary"));
    QVERIFY(pair.Run("promote"));
    // The next command reconnects by itself, to the new primary.
    const std::string id = data.Insert("Boris", "2", "b");
    QVERIFY2(data.boxes.messages.empty(), data.Message(0).c_str());
    QVERIFY(!id.empty());
    QCOMPARE(pair.Sql("standby", "SELECT vcName FROM tb_clients WHERE Id = " + id),
             std::string("Boris\n"));
    data.db.Disconnect();
}

QTEST_GUILESS_MAIN(DatabaseTest)
#include "tst_database.moc"
