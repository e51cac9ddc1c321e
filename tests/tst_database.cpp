// The database operations against the real private server: the connection, the client rows and
// the creation and deletion of the program's database. Every test starts without that database.
#include "app/uTexts.h"
#include "db/uClientsDB.h"
#include "tests/support/TestSupport.h"
#include "users/uUsers.h"
#include "window/ClientTableModel.h"
#include "window/uOptions.h"

#include <QCryptographicHash>
#include <QtTest>
#include <libpq-fe.h>

using namespace vx;

Q_DECLARE_METATYPE(std::string)

namespace {

const char StateText0[] = "Velkanorimex - Anna - База данных и таблица не созданы";
const char StateText1[] = "Velkanorimex - Anna - База данных и таблица созданы";
const char Sample[] = "ФИО|Номер телефона|Адрес|1";

// The client table window as the database operations see it, and a logged-in account.
class Database final : public ClientsView {
public:
    Database() {
        test::ResetProgramState();
        test::DropClientsDatabase();
        Users.AddUser("Anna", 1, 2, AllRights);
        CurrentUser = Users.First;
        LoggedIn = 1;
        ClientsWindow = this;
    }
    ~Database() override {
        ClientsWindow = nullptr;
        db.Conn.reset();
        test::ResetProgramState();
    }

    ClientTableModel& ClientRows() override { return rows; }
    int SortIndex() const override { return sortIndex; }
    void ShowTitle(const std::string& text) override { title = text; }

    // Connects as the main window does at start; false when the program was ended.
    bool Connect(std::int32_t state) {
        db.DBState = state;
        try {
            vx::Connect(db);
            return true;
        } catch (const Halt&) {
            return false;
        }
    }
    std::string Database_() const { return db.Conn ? PQdb(db.Conn.get()) : "<none>"; }

    // The grid's data rows, "name|phone|address|Id" each.
    QStringList Rows() const {
        QStringList lines;
        for (int row = 0; row < rows.rowCount(); ++row) {
            QStringList cells;
            for (int column = 1; column <= 4; ++column)
                cells << QString::fromStdString(std::string(rows.Cell(row, column)));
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
    std::string Insert(const std::string& name, const std::string& phone,
                       const std::string& address) {
        std::string id = "unchanged";
        InsertClient(db, name, phone, address, id);
        return id;
    }

    test::Recorder boxes;
    TDBConnection db;
    ClientTableModel rows;
    int sortIndex = 0;
    std::string title;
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
    void createAndDrop();
    void createWhenTheDatabaseExists();
    void tableCreationFailsThenCreateAndDropFail();
    void dropWithoutADatabase();
    void dropWhenTheTableIsGone();
    void textsRoundTripAndSort_data();
    void textsRoundTripAndSort();
    void rowOperationFailures();
    void updateAndDelete();
    void failedReadKeepsTheRows();
    void emptyTableReadsNoRows();
    void largeTableReadsEveryCell();
    void connectionLostMidSession();
    void withoutAConnectionNothingIsSent();
};

void DatabaseTest::init() {
    VX_REQUIRE_TEST_SERVER();
}

void DatabaseTest::cleanup() {
    QCOMPARE(LiveResults(), 0L); // every result released exactly once
}

void DatabaseTest::connectGoesToTheDatabaseOfTheState() {
    Database data;
    data.rows.AppendEmptyRows(1);
    QVERIFY(data.Connect(DBNotCreated));
    QCOMPARE(data.Database_(), std::string("template1"));
    QCOMPARE(data.rows.rowCount(), 1); // untouched

    CreateDatabaseAndTable(data.db);
    data.Insert("Борис", "2", "Б");
    Disconnect(data.db);
    QVERIFY(!data.db.Conn);
    Disconnect(data.db); // a second time does nothing
    data.rows.Clear();
    QVERIFY(data.Connect(DBCreated));
    QCOMPARE(data.Database_(), std::string("db_company_management"));
    QCOMPARE(data.rows.rowCount(), 2); // read before anybody sees the window
    QCOMPARE(data.db.FieldCount, 4);
    QVERIFY(data.boxes.messages.empty());
}

void DatabaseTest::connectFailureEndsTheProgram_data() {
    QTest::addColumn<std::string>("host");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("because");
    QTest::newRow("server unreachable")
        << std::string("/no/such/socket/folder") << 0 << "/no/such/socket/folder";
    QTest::newRow("database gone while the state says created")
        << std::string() << 1 << "database \"db_company_management\" does not exist";
}

void DatabaseTest::connectFailureEndsTheProgram() {
    QFETCH(std::string, host);
    QFETCH(int, state);
    QFETCH(QString, because);
    Database data;
    Options.HostName = host;
    QVERIFY(!data.Connect(state));
    QCOMPARE(data.boxes.messages.size(), std::size_t{1});
    QVERIFY(data.Message(0).starts_with("Connection to database failed.\r\n"));
    QVERIFY2(QString::fromStdString(data.Message(0)).contains(because), data.Message(0).c_str());
    QCOMPARE(data.boxes.endNowCalls, 1);
    QCOMPARE(data.boxes.lastExitCode, 0);
    QCOMPARE(data.rows.rowCount(), 0);
}

void DatabaseTest::createAndDrop() {
    Database data;
    QVERIFY(data.Connect(DBNotCreated));
    CreateDatabaseAndTable(data.db);
    QVERIFY2(data.boxes.messages.empty(), data.Message(0).c_str());
    QCOMPARE(data.db.DBState, DBCreated);
    QCOMPARE(data.Database_(), std::string("db_company_management"));
    QCOMPARE(data.Rows(), QStringList({Sample}));
    QCOMPARE(data.title, std::string(StateText1));

    CreateDatabaseAndTable(data.db); // refused without a word to the server
    QCOMPARE(data.Messages(), QStringList({"База данных и таблица уже созданы."}));
    QCOMPARE(data.Rows(), QStringList({Sample}));

    DropDatabaseAndTable(data.db);
    QCOMPARE(data.boxes.messages.size(), std::size_t{1});
    QCOMPARE(data.db.DBState, DBNotCreated);
    QCOMPARE(data.Database_(), std::string("template1"));
    QCOMPARE(data.rows.rowCount(), 0);
    QCOMPARE(data.title, std::string(StateText0));
    QCOMPARE(test::Sql("template1", "SELECT count(*) FROM pg_database WHERE datname = "
                                    "'db_company_management'"),
             std::string("0\n"));
}

void DatabaseTest::createWhenTheDatabaseExists() {
    Database data;
    test::Sql("template1", "CREATE DATABASE db_company_management");
    QVERIFY(data.Connect(DBNotCreated));
    data.rows.AppendEmptyRows(2);
    CreateDatabaseAndTable(data.db);
    QCOMPARE(data.Messages(), QStringList({"Error in database creation."}));
    QVERIFY(data.Message(0).find("already exists") != std::string::npos);
    QCOMPARE(data.db.DBState, DBNotCreated);
    QCOMPARE(data.Database_(), std::string("template1"));
    QCOMPARE(data.rows.rowCount(), 2);
    QCOMPARE(data.title, std::string());
}

void DatabaseTest::tableCreationFailsThenCreateAndDropFail() {
    Database data;
    QVERIFY(data.Connect(DBNotCreated));
    // Sessions opened from now on are read-only: the new database comes, its table cannot.
    qputenv("PGOPTIONS", "-c default_transaction_read_only=on");
    CreateDatabaseAndTable(data.db);
    qunsetenv("PGOPTIONS");
    QCOMPARE(data.Messages(), QStringList({"Error in table creation."}));
    QCOMPARE(data.db.DBState, DBNotCreated);
    QCOMPARE(data.Database_(), std::string("db_company_management"));
    QCOMPARE(data.title, std::string());

    CreateDatabaseAndTable(data.db);
    QCOMPARE(data.Messages().value(1), QString("Error in database creation."));
    DropDatabaseAndTable(data.db); // runs on the connection to the very database it drops
    QCOMPARE(data.Messages().value(2), QString("Error in database deletion."));
    QCOMPARE(data.db.DBState, DBNotCreated);
    QCOMPARE(data.title, std::string(StateText0));
}

void DatabaseTest::dropWithoutADatabase() {
    Database data;
    QVERIFY(data.Connect(DBNotCreated));
    data.rows.AppendEmptyRows(3);
    DropDatabaseAndTable(data.db);
    QCOMPARE(data.Messages(), QStringList({"Error in database deletion."}));
    QVERIFY(data.Message(0).find("does not exist") != std::string::npos);
    QCOMPARE(data.rows.rowCount(), 0);
    QCOMPARE(data.db.DBState, DBNotCreated);
    QCOMPARE(data.Database_(), std::string("template1"));
    QCOMPARE(data.title, std::string(StateText0));
}

void DatabaseTest::dropWhenTheTableIsGone() {
    Database data;
    QVERIFY(data.Connect(DBNotCreated));
    CreateDatabaseAndTable(data.db);
    test::Sql("db_company_management", "DROP TABLE tb_clients");
    DropDatabaseAndTable(data.db);
    QCOMPARE(data.Messages(), QStringList({"Error in table deletion."}));
    QCOMPARE(data.db.DBState, DBNotCreated);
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
    Database data;
    QVERIFY(data.Connect(DBNotCreated));
    CreateDatabaseAndTable(data.db);
    DeleteClient(data.db, "1"); // the sample row
    data.Insert("Vera", "1", "b");
    data.Insert("Anna", "2", "c");
    data.Insert("Boris", "3", "a");
    data.sortIndex = sortIndex;
    ReadClients(data.db);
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
    DropDatabaseAndTable(data.db);
    CreateDatabaseAndTable(data.db);
    DeleteClient(data.db, "1");
    for (const std::string& text : hostile)
        QVERIFY(!data.Insert(text, "+7 (900) 1'2\\3", text).empty());
    data.sortIndex = 0;
    ReadClients(data.db);
    QCOMPARE(data.rows.rowCount(), static_cast<int>(std::size(hostile)));
    std::vector<std::string> back;
    for (int row = 0; row < data.rows.rowCount(); ++row) {
        QCOMPARE(data.rows.Cell(row, 1), data.rows.Cell(row, 3));
        QCOMPARE(data.rows.Cell(row, 2), std::string_view("+7 (900) 1'2\\3"));
        back.emplace_back(data.rows.Cell(row, 1));
    }
    std::sort(back.begin(), back.end());
    std::vector<std::string> expected(std::begin(hostile), std::end(hostile));
    std::sort(expected.begin(), expected.end());
    QVERIFY(back == expected);
    QVERIFY(data.boxes.messages.empty());
}

void DatabaseTest::rowOperationFailures() {
    Database data;
    QVERIFY(data.Connect(DBNotCreated));
    CreateDatabaseAndTable(data.db);
    const std::string tooLong(200, 'x');
    QCOMPARE(data.Insert(tooLong, "1", "a"), std::string()); // no Id after a failure
    QCOMPARE(data.Messages().value(0), QString("Error in row insertion."));
    QVERIFY(data.Message(0).find("too long") != std::string::npos);
    QCOMPARE(data.Insert("a", std::string(17, '1'), "a"), std::string());
    QCOMPARE(data.Insert("a", "1", std::string(257, 'a')), std::string());
    QCOMPARE(data.Insert(std::string(10000, 'x'), "1", "a"), std::string());
    UpdateClient(data.db, "a", "b", "c", "");
    UpdateClient(data.db, "a", "b", "c", "abc");
    DeleteClient(data.db, "");
    QCOMPARE(data.Messages(), QStringList({"Error in row insertion.", "Error in row insertion.",
                                           "Error in row insertion.", "Error in row insertion.",
                                           "Error in row updating.", "Error in row updating.",
                                           "Error in row deletion."}));
    DeleteClient(data.db, "999999"); // a vanished row: the statement succeeds on nothing
    UpdateClient(data.db, "a", "b", "c", "999999");
    QCOMPARE(data.boxes.messages.size(), std::size_t{7});
    QCOMPARE(test::Sql("db_company_management", "SELECT vcName FROM tb_clients"),
             std::string("ФИО\n")); // the table is otherwise untouched
}

void DatabaseTest::updateAndDelete() {
    Database data;
    QVERIFY(data.Connect(DBNotCreated));
    CreateDatabaseAndTable(data.db);
    const std::string first = data.Insert("Anna", "1", "a");
    const std::string second = data.Insert("Anna", "1", "a");
    QVERIFY(!first.empty() && first != second);
    UpdateClient(data.db, "Boris", "2", "b", second);
    DeleteClient(data.db, first);
    QCOMPARE(test::Sql("db_company_management",
                       "SELECT vcName, vcPhone, vcAddress, Id FROM tb_clients ORDER BY Id"),
             std::string("ФИО|Номер телефона|Адрес|1\nBoris|2|b|" + second + "\n"));
    QVERIFY(data.boxes.messages.empty());
}

void DatabaseTest::failedReadKeepsTheRows() {
    Database data;
    QVERIFY(data.Connect(DBNotCreated));
    CreateDatabaseAndTable(data.db);
    test::Sql("db_company_management", "DROP TABLE tb_clients");
    ReadClients(data.db);
    QCOMPARE(data.Messages(), QStringList({"Error in selectin data from table."}));
    QVERIFY(data.Message(0).find("tb_clients") != std::string::npos);
    QCOMPARE(data.Rows(), QStringList({Sample}));
}

void DatabaseTest::emptyTableReadsNoRows() {
    Database data;
    QVERIFY(data.Connect(DBNotCreated));
    CreateDatabaseAndTable(data.db);
    DeleteClient(data.db, "1");
    ReadClients(data.db);
    QCOMPARE(data.rows.rowCount(), 0);
    QVERIFY(data.boxes.messages.empty());
}

void DatabaseTest::largeTableReadsEveryCell() {
    // Large enough that the grid is filled by two threads at once, with an odd row count.
    const int count = ClientTableModel::ParallelFillRows * 2 + 1;
    Database data;
    QVERIFY(data.Connect(DBNotCreated));
    CreateDatabaseAndTable(data.db);
    test::Sql("db_company_management",
              "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) "
              "SELECT 'Клиент ' || lpad(i::text, 7, '0'), '+7 9' || (i % 100), "
              "repeat('ул. Садовая ', i % 9) || i FROM generate_series(1, " +
                  std::to_string(count) + ") AS i");
    ReadClients(data.db);
    QCOMPARE(data.rows.rowCount(), count + 1); // and the sample row
    // Every cell, in the order of the read, against the server's own account of the table.
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (int row = 0; row < data.rows.rowCount(); ++row) {
        for (int column = 1; column <= 4; ++column) {
            const std::string_view cell = data.rows.Cell(row, column);
            hash.addData(QByteArrayView(cell.data(), static_cast<qsizetype>(cell.size())));
            hash.addData(column < 4 ? "|" : "\n");
        }
    }
    QCOMPARE(hash.result().toHex().toStdString() + '\n',
             test::Sql("db_company_management",
                       "SELECT md5(string_agg(vcName || '|' || vcPhone || '|' || vcAddress || "
                       "'|' || Id || E'\\n', '' ORDER BY vcName)) FROM tb_clients"));
    QVERIFY(data.boxes.messages.empty());
}

void DatabaseTest::connectionLostMidSession() {
    Database data;
    QVERIFY(data.Connect(DBNotCreated));
    CreateDatabaseAndTable(data.db);
    // The server ends the program's session, as a restart of the server would.
    test::Sql("template1", "SELECT pg_terminate_backend(" +
                               std::to_string(PQbackendPID(data.db.Conn.get())) + ")");
    ReadClients(data.db);
    std::string id = data.Insert("a", "b", "c");
    UpdateClient(data.db, "a", "b", "c", "1");
    DeleteClient(data.db, "1");
    QCOMPARE(data.Messages(),
             QStringList({"Error in selectin data from table.", "Error in row insertion.",
                          "Error in row updating.", "Error in row deletion."}));
    QCOMPARE(id, std::string());
    QCOMPARE(data.Rows(), QStringList({Sample}));
    // Dropping reconnects to template1, and from there the database goes.
    DropDatabaseAndTable(data.db);
    QCOMPARE(data.Messages().value(4), QString("Error in table deletion."));
    QCOMPARE(data.boxes.messages.size(), std::size_t{5});
    QCOMPARE(data.Database_(), std::string("template1"));
    CreateDatabaseAndTable(data.db);
    QCOMPARE(data.Rows(), QStringList({Sample}));
}

void DatabaseTest::withoutAConnectionNothingIsSent() {
    Database data;
    data.rows.AppendEmptyRows(2);
    data.db.DBState = DBCreated;
    ReadClients(data.db);
    QCOMPARE(data.Insert("a", "b", "c"), std::string());
    UpdateClient(data.db, "a", "b", "c", "1");
    DeleteClient(data.db, "1");
    DropDatabaseAndTable(data.db);
    CreateDatabaseAndTable(data.db);
    QCOMPARE(
        data.Messages(),
        QStringList({"Error in selectin data from table.", "Error in row insertion.",
                     "Error in row updating.", "Error in row deletion.", "Error in table deletion.",
                     "Error in database deletion.", "Error in database creation."}));
    for (const test::RecordedBox& box : data.boxes.messages)
        QVERIFY(box.text.ends_with("\r\nThere is no connection to the database server.\n"));
    QCOMPARE(data.db.DBState, DBNotCreated);
    QVERIFY(!data.db.Conn);
}

QTEST_GUILESS_MAIN(DatabaseTest)
#include "tst_database.moc"
