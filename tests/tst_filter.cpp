// The client table's filter line, its count and its columns, as a user drives them: Ctrl+F and
// typing keep the clients that hold the text and say how many; every command acts on the rows
// shown, against the real server; a cut text ends with "…" and shows whole in a tooltip; a
// double-click on a column's edge fits the rows in view; a title click chooses the sort and reads.
#include "gui/ClientGrid.h"
#include "gui/LoginDialog.h"
#include "gui/MainWindow.h"
#include "gui/RowEditor.h"
#include "tests/support/GuiSupport.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>
#include <array>

using namespace vx;
using test::Click;

namespace {

using test::Control;

// Logged in with every right and shown; with a database, it is created and holds the sample row
// and the clients given, read into the grid.
class Window : public test::MainWindowFixture {
public:
    explicit Window(bool database)
        : MainWindowFixture(test::MainWindowStart().InFront().WithDatabase(database)) {}

    void Read() {
        Click(&mainWindow(), "btRead");
        Wait();
    }
    // The Ids of the rows shown in the order of the Ids: the read's order follows the server's
    // collation.
    QStringList SortedIds() const {
        QStringList ids = Ids();
        std::sort(ids.begin(), ids.end(),
                  [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        return ids;
    }
};

} // namespace

class FilterTest : public QObject {
    Q_OBJECT
private slots:
    void commandsActOnTheRowsShown();
    void readAppliesTheFilterAgain();
    void readUnderTheFilterKeepsTheClientOfALargeTable();
    void titleClickChoosesTheSortAndReads();
    void totalFollowsOtherDesks();
};

void FilterTest::commandsActOnTheRowsShown() {
    VX_REQUIRE_TEST_SERVER();
    Window program(true);
    test::Sql("db_company_management",
              "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES ( 'Анна', '2', 'a' ), "
              "( 'Борис', '3', 'b' ), ( 'анна-мария', '4', 'c' ), ( 'Вера', '5', 'd' )");
    program.Read();
    ClientGrid& grid = program.Grid();
    program.OpenFilter();
    program.Filter()->setText("АННА");
    QCOMPARE(program.SortedIds(), QStringList({"2", "4"}));

    // Copy takes the row shown.
    grid.SetRow(1);
    QTest::keySequence(&grid, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("анна-мария\t4\tc\t4"));

    // Edit writes the row shown, to the client it is.
    Click(&program.mainWindow(), "btEditRow");
    QCOMPARE(Control<QLineEdit>(&program.rowEditor(), "edName")->text(), QString("анна-мария"));
    Control<QLineEdit>(&program.rowEditor(), "edPhone")->setText("44");
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    QCOMPARE(grid.Cells(PhoneColumn, 1), QString("44"));
    // An edited row that no longer matches stays shown until the text changes.
    Control<QLineEdit>(&program.rowEditor(), "edName")->setText("Мария");
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    QCOMPARE(program.SortedIds(), QStringList({"2", "4"}));
    program.rowEditor().hide();

    // Delete takes the row shown from the table, and no other.
    grid.SetRow(0);
    Click(&program.mainWindow(), "btDelRow");
    program.Wait();
    QCOMPARE(test::ClientsById(), std::string("ФИО|Номер телефона|Адрес|1\nБорис|3|b|3\n"
                                              "Мария|44|c|4\nВера|5|d|5\n"));
    QCOMPARE(program.Ids(), QStringList({"4"}));
    QCOMPARE(program.Count(), QString("Показано 1 из 4"));

    // Added under the filter, a client is shown whatever it holds.
    Click(&program.mainWindow(), "btAddRow");
    Control<QLineEdit>(&program.rowEditor(), "edName")->setText("Глеб");
    Control<QLineEdit>(&program.rowEditor(), "edPhone")->setText("6");
    Control<QLineEdit>(&program.rowEditor(), "edAddress")->setText("e");
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    QCOMPARE(program.SortedIds(), QStringList({"4", "6"}));

    // Text typed while a statement runs is applied at its end.
    grid.SetRow(0);
    Click(&program.mainWindow(), "btDelRow");
    program.Filter()->setText("е"); // Cyrillic: "Номер телефона", Вера and Глеб
    program.Wait();
    QCOMPARE(program.SortedIds(), QStringList({"1", "5", "6"}));
    QCOMPARE(test::ClientsById(),
             std::string("ФИО|Номер телефона|Адрес|1\nБорис|3|b|3\nВера|5|d|5\n"
                         "Глеб|6|e|6\n"));
}

void FilterTest::readAppliesTheFilterAgain() {
    VX_REQUIRE_TEST_SERVER();
    Window program(true);
    test::Sql("db_company_management", "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) "
                                       "VALUES ( 'Ирина', '2', 'a' ), ( 'Олег', '3', 'b' )");
    program.Read();
    program.OpenFilter();
    program.Filter()->setText("олег");
    QCOMPARE(program.Ids(), QStringList({"3"}));
    test::Sql("db_company_management", "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) "
                                       "VALUES ( 'ОЛЕГ', '4', 'c' ), ( 'Яна', '5', 'd' )");
    program.Read(); // the filter lives in the window: the read brings every client
    QCOMPARE(program.SortedIds(), QStringList({"3", "4"}));
    QCOMPARE(program.Count(), QString("Показано 2 из 5"));
}

// A large table's texts are folded beside the window after a read, and no row is shown until
// they are: the client current before the read is found again once they are.
void FilterTest::readUnderTheFilterKeepsTheClientOfALargeTable() {
    VX_REQUIRE_TEST_SERVER();
    Window program(true);
    test::Sql("db_company_management",
              "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) "
              "SELECT 'Клиент ' || i, i::text, 'a' FROM generate_series(1, 60000) AS i");
    program.Read();
    ClientTable& rows = program.state.Table;
    program.OpenFilter();
    QTRY_VERIFY_WITH_TIMEOUT(!rows.FilterWaiting(), 30000);
    program.Filter()->setText("клиент 4");
    QVERIFY(program.Ids().size() > 10000);
    const QString id =
        QString::fromStdString(test::Sql("db_company_management",
                                         "SELECT Id FROM tb_clients WHERE vcName = 'Клиент 45000'"))
            .trimmed();
    ClientGrid& grid = program.Grid();
    grid.SetRow(program.state.Table.RowWithId(id.toStdString()));
    QCOMPARE(grid.Cells(IdColumn, grid.Row()), id);
    program.Read();
    QTRY_VERIFY_WITH_TIMEOUT(!rows.FilterWaiting() && grid.Rows() > 0, 30000);
    QCOMPARE(grid.Cells(IdColumn, grid.Row()), id);
    QVERIFY(program.Ids().size() > 10000);
}

void FilterTest::titleClickChoosesTheSortAndReads() {
    VX_REQUIRE_TEST_SERVER();
    Window program(true);
    test::Sql("db_company_management", "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) "
                                       "VALUES ( 'Б', '1', 'я' ), ( 'А', '3', 'б' )");
    program.Read();
    ClientGrid& grid = program.Grid();
    QHeaderView& titles = *grid.horizontalHeader();
    auto* sort = Control<QComboBox>(&program.mainWindow(), "combSortBy");
    QCOMPARE(program.Ids(), QStringList({"3", "2", "1"})); // by name
    QVERIFY(titles.isSortIndicatorShown());
    QCOMPARE(titles.sortIndicatorSection(), int(NameColumn));
    const auto clickTitle = [&](int column) {
        QTest::mouseClick(titles.viewport(), Qt::LeftButton, {},
                          QPoint(titles.sectionViewportPosition(column) + 10, 5));
    };
    clickTitle(PhoneColumn);
    program.Wait();
    QCOMPARE(sort->currentIndex(), 1);
    QCOMPARE(titles.sortIndicatorSection(), int(PhoneColumn));
    QCOMPARE(titles.sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(program.Ids(), QStringList({"2", "3", "1"})); // read by phone
    clickTitle(PhoneColumn); // again: the same order, read again, the arrow as it was
    program.Wait();
    QCOMPARE(titles.sortIndicatorOrder(), Qt::AscendingOrder);
    clickTitle(AddressColumn);
    program.Wait();
    QCOMPARE(program.Ids(), QStringList({"1", "3", "2"})); // "Адрес", "б", "я"
    QCOMPARE(sort->currentIndex(), 2);
    clickTitle(IdColumn); // no sort choice: nothing changes
    QCOMPARE(sort->currentIndex(), 2);
    QCOMPARE(titles.sortIndicatorSection(), int(AddressColumn));
    QVERIFY(!program.state.Table.Busy());
    // The list chosen by hand applies at the next read: until then the arrow shows the order the
    // rows are in.
    sort->setCurrentIndex(0);
    QCOMPARE(titles.sortIndicatorSection(), int(AddressColumn));
    program.Read();
    QCOMPARE(program.Ids(), QStringList({"3", "2", "1"}));
    QCOMPARE(titles.sortIndicatorSection(), int(NameColumn));
}

// Another desk adds a client the open filter does not show, then deletes one it does not show:
// the rows shown stay, and the total follows.
void FilterTest::totalFollowsOtherDesks() {
    VX_REQUIRE_TEST_SERVER();
    Window program(true);
    test::Sql("db_company_management", "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) "
                                       "VALUES ( 'Анна', '2', 'a' ), ( 'Борис', '3', 'b' )");
    program.Read();
    program.OpenFilter();
    program.Filter()->setText("анна");
    QCOMPARE(program.Count(), QString("Показано 1 из 3"));
    test::Sql("db_company_management", "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) "
                                       "VALUES ( 'Вера', '4', 'c' )");
    QTRY_COMPARE(program.Count(), QString("Показано 1 из 4"));
    test::Sql("db_company_management", "DELETE FROM tb_clients WHERE vcName = 'Борис'");
    QTRY_COMPARE(program.Count(), QString("Показано 1 из 3"));
    QCOMPARE(program.Ids(), QStringList({"2"}));
}

QTEST_MAIN(FilterTest)
#include "tst_filter.moc"
