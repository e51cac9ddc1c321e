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
class Window : public test::ProgramFixture {
public:
    explicit Window(bool database) : database_(database) {
        if (database)
            test::DropClientsDatabase();
        test::SaveAccounts({{"Anna", "pw", AllRights}});
        start();
        LogIn("Anna", "pw");
        if (!mainWindow().isVisible())
            qFatal("no login");
        mainWindow().activateWindow();
        if (!QTest::qWaitForWindowActive(&mainWindow()))
            qFatal("the window is not active");
        if (database)
            CreateDatabase();
    }
    ~Window() {
        if (database_)
            test::DropClientsDatabase();
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void Read() {
        Click(&mainWindow(), "btRead");
        Wait();
    }
    ClientGrid& Grid() const { return mainWindow().Grid(); }
    QLineEdit* Filter() const { return Control<QLineEdit>(&mainWindow(), "edFilter"); }
    QString Count() const { return Control<QLabel>(&mainWindow(), "lbFilterCount")->text(); }
    QString CornerTip() const { return Grid().findChild<QAbstractButton*>()->toolTip(); }
    void OpenFilter() const { QTest::keySequence(&Grid(), QKeySequence::Find); }
    // The Ids of the rows shown.
    QStringList Ids() const {
        QStringList ids;
        for (int row = 1; row < Grid().RowCount(); ++row)
            ids << Grid().Cells(IdColumn, row);
        return ids;
    }
    // The same, in the order of the Ids: the read's order follows the server's collation.
    QStringList SortedIds() const {
        QStringList ids = Ids();
        std::sort(ids.begin(), ids.end(),
                  [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        return ids;
    }

private:
    bool database_;
};

// "1 000" as the Russian locale writes it, with its non-breaking space.
QString Thousands(int n) {
    return QLocale(QLocale::Russian).toString(n);
}

} // namespace

class FilterTest : public QObject {
    Q_OBJECT
private slots:
    void filterLineKeepsMatchesAndCounts();
    void commandsActOnTheRowsShown();
    void readAppliesTheFilterAgain();
    void readUnderTheFilterKeepsTheClientOfALargeTable();
    void titleClickChoosesTheSortAndReads();
    void fittedText_data();
    void fittedText();
    void cutCellsShowWholeInATooltip();
    void edgeDoubleClickFitsTheRowsInView();
    void edgeDoubleClickShowsTheWidestTextWhole_data();
    void edgeDoubleClickShowsTheWidestTextWhole();
};

void FilterTest::filterLineKeepsMatchesAndCounts() {
    Window program(false);
    ClientGrid& grid = program.Grid();
    ClientRows rows;
    for (int r = 1; r <= 1200; ++r) {
        const std::string name = (r % 100 == 0 ? "Ёлкин " : "Smith ") + std::to_string(r);
        const std::string id = std::to_string(r);
        rows.Append({name, "+7 " + id, r == 7 ? "НЕВСКИЙ" : "Broadway", id});
    }
    grid.ReplaceRows(std::move(rows));
    QCOMPARE(program.CornerTip(), "Клиентов: " + Thousands(1200)); // seen without scrolling
    QVERIFY(program.Filter()->isHidden());

    program.OpenFilter();
    QVERIFY(program.Filter()->isVisible());
    QVERIFY(program.Filter()->hasFocus());
    QVERIFY(grid.geometry().top() > program.Filter()->geometry().bottom()); // over the grid
    QCOMPARE(program.Count(), "Клиентов: " + Thousands(1200));
    QTest::keyClicks(program.Filter(), "smith 11");
    QCOMPARE(program.Ids().size(), 110); // 11, 110 to 119, 1101 to 1199
    QCOMPARE(program.Ids().front(), QString("11"));
    QCOMPARE(program.Count(), "Показано 110 из " + Thousands(1200));
    QCOMPARE(program.Count(), program.CornerTip());
    program.Filter()->setText("ЁЛКИН 1"); // any case, any script: 100, 1000, 1100, 1200
    QCOMPARE(program.Ids(), QStringList({"100", "1000", "1100", "1200"}));
    program.Filter()->setText("невский");
    QCOMPARE(program.Ids(), QStringList({"7"}));
    QCOMPARE(program.Count(), QString("Показано 1 из ") + Thousands(1200));
    program.Filter()->setText("nobody");
    QCOMPARE(grid.RowCount(), 1);
    QCOMPARE(program.Count(), QString("Показано 0 из ") + Thousands(1200));

    // The current client stays current as the text changes, while it is shown.
    program.Filter()->setText("0");
    grid.SetRow(program.Ids().indexOf("1000") + 1);
    program.Filter()->setText("00");
    QCOMPARE(grid.Cells(IdColumn, grid.Row()), QString("1000"));

    // Escape clears and closes it, every row comes back and the grid has the focus.
    QTest::keyClick(program.Filter(), Qt::Key_Escape);
    QVERIFY(program.Filter()->isHidden());
    QVERIFY(program.Filter()->text().isEmpty());
    QCOMPARE(grid.RowCount(), 1201);
    QCOMPARE(grid.Cells(IdColumn, grid.Row()), QString("1000"));
    QCOMPARE(program.CornerTip(), "Клиентов: " + Thousands(1200));
    QCOMPARE(grid.geometry(), QRect(16, 16, 877, 388));
    QVERIFY(grid.hasFocus());
    program.OpenFilter(); // open again: empty, every row
    QVERIFY(program.Filter()->text().isEmpty());
    QCOMPARE(grid.RowCount(), 1201);
}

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
    grid.SetRow(2);
    QTest::keySequence(&grid, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("анна-мария\t4\tc\t4"));

    // Edit writes the row shown, to the client it is.
    Click(&program.mainWindow(), "btEditRow");
    QCOMPARE(Control<QLineEdit>(&program.rowEditor(), "edName")->text(), QString("анна-мария"));
    Control<QLineEdit>(&program.rowEditor(), "edPhone")->setText("44");
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    QCOMPARE(grid.Cells(PhoneColumn, 2), QString("44"));
    // An edited row that no longer matches stays shown until the text changes.
    Control<QLineEdit>(&program.rowEditor(), "edName")->setText("Мария");
    Click(&program.rowEditor(), "btProcess");
    program.Wait();
    QCOMPARE(program.SortedIds(), QStringList({"2", "4"}));
    program.rowEditor().hide();

    // Delete takes the row shown from the table, and no other.
    grid.SetRow(1);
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
    grid.SetRow(1);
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
    auto& rows = static_cast<ClientTableModel&>(*program.Grid().model());
    program.OpenFilter();
    QTRY_VERIFY_WITH_TIMEOUT(!rows.FilterWaiting(), 30000);
    program.Filter()->setText("клиент 4");
    QVERIFY(program.Ids().size() > 10000);
    const QString id =
        QString::fromStdString(test::Sql("db_company_management",
                                         "SELECT Id FROM tb_clients WHERE vcName = 'Клиент 45000'"))
            .trimmed();
    ClientGrid& grid = program.Grid();
    grid.SetRow(grid.RowWithId(id));
    QCOMPARE(grid.Cells(IdColumn, grid.Row()), id);
    program.Read();
    QTRY_VERIFY_WITH_TIMEOUT(!rows.FilterWaiting() && grid.RowCount() > 1, 30000);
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
    QVERIFY(!program.state.Session.Busy());
    // The list chosen by hand moves the arrow too, and "Прочитать" reads in its order.
    sort->setCurrentIndex(0);
    QCOMPARE(titles.sortIndicatorSection(), int(NameColumn));
    program.Read();
    QCOMPARE(program.Ids(), QStringList({"3", "2", "1"}));
}

void FilterTest::fittedText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("extra"); // room beyond the text's own width
    QTest::addColumn<bool>("cut");
    QTest::newRow("room to spare") << "Иванов Иван" << 10 << false;
    QTest::newRow("exactly its width") << "Иванов Иван Иванович" << 0 << false;
    QTest::newRow("a pixel short") << "Иванов Иван Иванович" << -1 << true;
    QTest::newRow("far too narrow") << "г. Санкт-Петербург, Невский пр., д. 1" << -150 << true;
    QTest::newRow("empty") << "" << 0 << false;
}

void FilterTest::fittedText() {
    QFETCH(QString, text);
    QFETCH(int, extra);
    QFETCH(bool, cut);
    const QFontMetrics metrics(QApplication::font());
    const QString shown =
        ClientGrid::FittedText(metrics, text, metrics.horizontalAdvance(text) + extra);
    QCOMPARE(shown != text, cut);
    if (cut) {
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QVERIFY(text.startsWith(shown.chopped(1)));
    }
}

void FilterTest::cutCellsShowWholeInATooltip() {
    Window program(false);
    ClientGrid& grid = program.Grid();
    const QString longAddress = "г. Санкт-Петербург, Невский проспект, дом 28, квартира 17";
    ClientRows rows;
    rows.Append({"Ли", "1", longAddress.toStdString(), "1"});
    grid.ReplaceRows(std::move(rows));
    QVERIFY(grid.TextCut(AddressColumn, 1));
    QVERIFY(!grid.TextCut(NameColumn, 1));
    const auto at = [&](int column) {
        return grid.visualRect(grid.Model().index(0, column)).center();
    };
    QCOMPARE(grid.CutTextAt(at(AddressColumn)), longAddress);
    QCOMPARE(grid.CutTextAt(at(NameColumn)), QString()); // whole already: no tooltip
    // The tooltip event shows it.
    QHelpEvent help(QEvent::ToolTip, at(AddressColumn),
                    grid.viewport()->mapToGlobal(at(AddressColumn)));
    QApplication::sendEvent(grid.viewport(), &help);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), longAddress);
    QToolTip::hideText();
    grid.SetColWidth(AddressColumn, grid.sizeHintForColumn(AddressColumn));
    QVERIFY(!grid.TextCut(AddressColumn, 1));
    QCOMPARE(grid.CutTextAt(at(AddressColumn)), QString());
}

void FilterTest::edgeDoubleClickFitsTheRowsInView() {
    Window program(false);
    ClientGrid& grid = program.Grid();
    ClientRows rows;
    for (int r = 1; r <= 500; ++r) {
        const std::string id = std::to_string(r);
        rows.Append({r == 400 ? std::string(300, 'W')
                     : r == 3 ? "Константинопольская Анна"
                              : "Ли",
                     "1", "a", id});
    }
    grid.ReplaceRows(std::move(rows));
    QVERIFY(grid.TextCut(NameColumn, 3));
    QHeaderView& titles = *grid.horizontalHeader();
    const int edge =
        titles.sectionViewportPosition(NameColumn) + titles.sectionSize(NameColumn) - 1;
    QTest::mouseDClick(titles.viewport(), Qt::LeftButton, {}, QPoint(edge, 5));
    // Row 3 is the widest in view and now whole; row 400, out of view, counted for nothing.
    QVERIFY(!grid.TextCut(NameColumn, 3));
    QVERIFY(grid.TextCut(NameColumn, 400));
    QCOMPARE(grid.TextRoom(NameColumn),
             grid.fontMetrics().horizontalAdvance("Константинопольская Анна"));
}

void FilterTest::edgeDoubleClickShowsTheWidestTextWhole_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("names") << int(NameColumn)
                           << QStringList{"Ли", "Иванов Иван Иванович 7",
                                          "Константинопольский Пётр Алексеевич 1000",
                                          "Щукин-Щербаков Щ. Щ.", "Ёжикова Юлия"};
    QTest::newRow("addresses") << int(AddressColumn)
                               << QStringList{"г. Москва, ул. Ленина, д. 1, кв. 3",
                                              "г. Тверь, пр. Мира, д. 12, кв. 31",
                                              "с. Ильинское, д. 4"};
    QTest::newRow("phones") << int(PhoneColumn)
                            << QStringList{"+7 (900) 123-45-67", "8 800 555 35 35", "112"};
    QTest::newRow("narrow letters")
        << int(NameColumn) << QStringList{"iiiiiiiiiiiiiiiiiiiii ll", "fff ijl 1"};
    QTest::newRow("wide letters") << int(AddressColumn)
                                  << QStringList{"ЖЖЖ ШШШ ЩЩЩ ЮЮЮ WWW MMM", "ЖШЩЮ"};
    QTest::newRow("ids") << int(IdColumn) << QStringList{"9", "1000000", "2147483647"};
}

// Each text in view shows whole once its column is fitted, whatever the widths of its letters.
void FilterTest::edgeDoubleClickShowsTheWidestTextWhole() {
    QFETCH(int, column);
    QFETCH(QStringList, texts);
    Window program(false);
    ClientGrid& grid = program.Grid();
    ClientRows rows;
    for (int r = 0; r < texts.size(); ++r) {
        std::array<std::string, 4> cells{"Ли", "1", "a", std::to_string(r + 1)};
        cells[static_cast<std::size_t>(column - 1)] = texts[r].toStdString();
        rows.Append({cells[0], cells[1], cells[2], cells[3]});
    }
    grid.ReplaceRows(std::move(rows));
    grid.SetColWidth(column, 20);
    // What a double-click on the column's edge sets off.
    emit grid.horizontalHeader()->sectionHandleDoubleClicked(column);
    for (int row = 1; row < grid.RowCount(); ++row)
        QVERIFY2(!grid.TextCut(column, row), qPrintable(grid.Cells(column, row)));
}

QTEST_MAIN(FilterTest)
#include "tst_filter.moc"
