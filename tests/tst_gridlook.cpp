// The client table window's look and keys on rows handed into its table, with no server: a cut
// text ends with "…" and shows whole in a tooltip, a double-click on a column's edge fits the rows
// in view, row numbers and phones are centred at the top, the filter line keeps the clients that
// hold its text and says how many, Ctrl+C copies rows as spreadsheets take them, typing finds
// rows, Tab leaves the grid and Escape closes the dialogs.
#include "gui/ClientGrid.h"
#include "gui/MainWindow.h"
#include "gui/RowEditor.h"
#include "gui/UserManagementDialog.h"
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
#include <algorithm>

using namespace vx;
using test::Click;
using test::Control;

namespace {

// The program started with no server, logged in with every right, its window shown and in
// front, with rows name i / phone i / address i / Id i handed into its table.
class MainFixture : public test::MainWindowFixture {
public:
    explicit MainFixture(int rows)
        : MainWindowFixture(test::MainWindowStart().NoServer().WithRows(rows).InFront()) {}
};

// "1 000" as the Russian locale writes it, with its non-breaking space.
QString Thousands(int n) {
    return QLocale(QLocale::Russian).toString(n);
}

// Where text is drawn inside area of a widget: the bounding box of its dark pixels.
QRect Ink(QWidget& widget, const QRect& area) {
    const QImage image = widget.grab().toImage();
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 96)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// The free room left of and above the ink, and how far its centre lies from the area's.
struct Placing {
    int left;
    int top;
    int offCentre;
};
Placing Place(QWidget& widget, const QRect& area) {
    const QRect ink = Ink(widget, area.adjusted(2, 2, -2, -2)); // inside the grid lines
    if (ink.isEmpty())
        qFatal("no text drawn");
    return {ink.left() - area.left(), ink.top() - area.top(),
            std::abs(ink.center().x() - area.center().x())};
}

} // namespace

class GridLookTest : public QObject {
    Q_OBJECT
private slots:
    void alignmentOfColumnsZeroAndTwo();
    void copyPutsTheCurrentRowOnTheClipboard();
    void copyPutsEverySelectedRowOnTheClipboard();
    void findByTyping();
    void tabLeavesTheGrid();
    void rowNumbersSelectAsTheRowsDo_data();
    void rowNumbersSelectAsTheRowsDo();
    void escapeClosesTheDialogs_data();
    void escapeClosesTheDialogs();
    void filterLineKeepsMatchesAndCounts();
    void fittedText_data();
    void fittedText();
    void cutCellsShowWholeInATooltip();
    void edgeDoubleClickFitsTheRowsInView();
    void edgeDoubleClickShowsTheWidestTextWhole_data();
    void edgeDoubleClickShowsTheWidestTextWhole();
    void readSetsTheEditorOnce_data();
    void readSetsTheEditorOnce();
    void readKeepsWhatWasTyped_data();
    void readKeepsWhatWasTyped();
    void boxComesBeforeTheGridChanges_data();
    void boxComesBeforeTheGridChanges();
    void otherUsersChangesLeaveThePlace_data();
    void otherUsersChangesLeaveThePlace();
};

void GridLookTest::alignmentOfColumnsZeroAndTwo() {
    MainFixture program(3);
    ClientGrid& grid = program.Grid();
    program.SetCells(PhoneColumn, 1, "12");
    program.SetCells(NameColumn, 1, "Ann");
    // Rows tall enough that the top and the middle lie apart; row 2 is not the current row, so it
    // is drawn black on white.
    grid.verticalHeader()->setDefaultSectionSize(60);
    const auto cell = [&](int column) { return grid.visualRect(grid.Model().index(1, column)); };
    const Placing name = Place(*grid.viewport(), cell(NameColumn));
    const Placing phone = Place(*grid.viewport(), cell(PhoneColumn));
    QHeaderView& numbers = *grid.verticalHeader();
    const Placing number = Place(numbers, QRect(0, numbers.sectionViewportPosition(1),
                                                numbers.width(), numbers.sectionSize(1)));
    // Columns 0 and 2: centred and at the top. The others: at the left, centred up and down.
    QVERIFY2(phone.offCentre <= 2 && number.offCentre <= 2, "not centred");
    QVERIFY2(name.left <= 5 && name.offCentre > 10, "not at the left");
    QVERIFY2(phone.top < name.top && number.top < name.top, "not at the top");

    QHeaderView& titles = *grid.horizontalHeader();
    // Rows read in the address's order put the sort arrow there, away from the titles measured.
    test::HandIn(program.state.Table, test::RowsOf(program.state.Table), SortOrder::Address);
    const auto title = [&](int column) {
        return Place(titles, QRect(titles.sectionViewportPosition(column), 0,
                                   titles.sectionSize(column), titles.height()));
    };
    auto* corner = grid.findChild<QAbstractButton*>();
    QVERIFY(corner);
    const Placing cornerTitle = Place(*corner, corner->rect());
    QVERIFY2(title(PhoneColumn).offCentre <= 2 && cornerTitle.offCentre <= 2, "title not centred");
    QVERIFY2(title(NameColumn).offCentre > 10, "title not at the left");
}

void GridLookTest::copyPutsTheCurrentRowOnTheClipboard() {
    MainFixture program(3);
    ClientGrid& grid = program.Grid();
    program.SetCells(NameColumn, 1, "Anna\tMaria");
    program.SetCells(AddressColumn, 1, "Main street \"5\"\nflat 2");
    grid.SetRow(1);
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(&grid, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString("\"Anna\tMaria\"\tphone 2\t\"Main street \"\"5\"\"\nflat 2\"\tid 2"));
    grid.SetRow(2);
    QTest::keySequence(&grid, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("name 3\tphone 3\taddress 3\tid 3"));
}

void GridLookTest::copyPutsEverySelectedRowOnTheClipboard() {
    MainFixture program(5);
    ClientGrid& grid = program.Grid();
    program.SetCells(NameColumn, 3, "Anna\tMaria");
    // Picked out of order, one row twice over: copied once each, in the grid's order.
    grid.SetRow(3);
    QItemSelectionModel& selection = *grid.selectionModel();
    const auto pick = [&](int row) {
        selection.select(grid.Model().index(row, NameColumn),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    pick(1);
    pick(4);
    pick(1);
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(&grid, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString("name 2\tphone 2\taddress 2\tid 2\n"
                     "\"Anna\tMaria\"\tphone 4\taddress 4\tid 4\n"
                     "name 5\tphone 5\taddress 5\tid 5"));
    // With Shift and the arrows, as a person selects a block.
    grid.setFocus();
    grid.SetRow(0);
    QTest::keyClick(&grid, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&grid, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keySequence(&grid, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text().split('\n'),
             QStringList({"name 1\tphone 1\taddress 1\tid 1", "name 2\tphone 2\taddress 2\tid 2",
                          "name 3\tphone 3\taddress 3\tid 3"}));
    // Every row.
    QTest::keySequence(&grid, QKeySequence::SelectAll);
    QTest::keySequence(&grid, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text().count('\n'), 4);
}

void GridLookTest::findByTyping() {
    MainFixture program(0);
    ClientGrid& grid = program.Grid();
    ClientRows rows;
    for (const char* name : {"Boris", "anna", "Vera", "Anton", "boris"})
        rows.Append({name, "phone", "address", "1"});
    test::HandIn(program.state.Table, std::move(rows));
    QCOMPARE(grid.Row(), 0);
    grid.setFocus();
    QTest::keyClicks(&grid, "a"); // the next row that begins with it, whatever its case
    QCOMPARE(grid.Row(), 1);
    QTest::keyClicks(&grid, "nt"); // the same search goes on: "ant"
    QCOMPARE(grid.Row(), 3);
    QVERIFY(grid.selectionModel()->isRowSelected(3, {}));
    QTest::qWait(1100); // a pause starts a new search, from the row after the current one
    QTest::keyClicks(&grid, "b");
    QCOMPARE(grid.Row(), 4);
    QTest::qWait(1100);
    QTest::keyClicks(&grid, "b"); // round past the last row
    QCOMPARE(grid.Row(), 0);
    QTest::qWait(1100);
    QTest::keyClicks(&grid, "z"); // found nowhere: the row stays
    QCOMPARE(grid.Row(), 0);

    // Letters of any script, without regard to case; the column is the one the rows were sorted by.
    ClientRows byPhone;
    for (const char* phone : {"+7 911", "8 800", "+7 495"})
        byPhone.Append({"Иванов", phone, "адрес", "1"});
    byPhone.Append({"Щукина", "1", "адрес", "1"});
    test::HandIn(program.state.Table, std::move(byPhone), SortOrder::Phone);
    grid.keyboardSearch("8");
    QCOMPARE(grid.Row(), 1);
    ClientRows byName;
    for (const char* name : {"Иванов", "щукина", "Ёлкин"})
        byName.Append({name, "1", "адрес", "1"});
    test::HandIn(program.state.Table, std::move(byName));
    grid.keyboardSearch("Щ");
    QCOMPARE(grid.Row(), 1);
    QTest::qWait(1100);
    grid.keyboardSearch("ё");
    QCOMPARE(grid.Row(), 2);
}

void GridLookTest::tabLeavesTheGrid() {
    MainFixture program(3);
    program.FocusTheGrid();
    ClientGrid& grid = program.Grid();
    QVERIFY(!grid.tabKeyNavigation());
    QTest::keyClick(&grid, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Control(&program.mainWindow(), "btEditRow"));
    QCOMPARE(grid.Row(), 0); // the current row stays
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), Control(&program.mainWindow(), "btDDBAndT"));
}

// Clicks on the row numbers select as clicks on the rows do; Ctrl on a selected row takes it out.
void GridLookTest::rowNumbersSelectAsTheRowsDo_data() {
    QTest::addColumn<QList<int>>("rows"); // clicked in turn, the first with no key held
    QTest::addColumn<int>("key");         // held for the others
    QTest::addColumn<QList<int>>("selected");
    QTest::newRow("Ctrl adds a row")
        << QList<int>{1, 3} << int(Qt::ControlModifier) << QList<int>{1, 3};
    QTest::newRow("Ctrl takes a selected row out")
        << QList<int>{1, 3, 4, 3} << int(Qt::ControlModifier) << QList<int>{1, 4};
    QTest::newRow("Shift reaches a row")
        << QList<int>{1, 4} << int(Qt::ShiftModifier) << QList<int>{1, 2, 3, 4};
}

void GridLookTest::rowNumbersSelectAsTheRowsDo() {
    QFETCH(QList<int>, rows);
    QFETCH(int, key);
    QFETCH(QList<int>, selected);
    for (const bool onNumbers : {false, true}) {
        MainFixture program(6);
        ClientGrid& grid = program.Grid();
        QHeaderView& numbers = *grid.verticalHeader();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const int row = rows[i];
            const auto held = Qt::KeyboardModifiers(i == 0 ? 0 : key);
            if (onNumbers)
                QTest::mouseClick(
                    numbers.viewport(), Qt::LeftButton, held,
                    QPoint(numbers.width() / 2, numbers.sectionViewportPosition(row) + 5));
            else
                QTest::mouseClick(grid.viewport(), Qt::LeftButton, held,
                                  grid.visualRect(grid.Model().index(row, NameColumn)).center());
        }
        QList<int> shown;
        for (const QModelIndex& index : grid.selectionModel()->selectedRows())
            shown.append(index.row());
        std::sort(shown.begin(), shown.end());
        QVERIFY2(shown == selected, onNumbers ? "on the numbers" : "on the rows");
    }
}

void GridLookTest::escapeClosesTheDialogs_data() {
    QTest::addColumn<QString>("opener");
    QTest::newRow("row editor") << "btEditRow";
    QTest::newRow("user management") << "btUsersManagement";
}

void GridLookTest::escapeClosesTheDialogs() {
    QFETCH(QString, opener);
    MainFixture program(3);
    Click(&program.mainWindow(), opener.toLatin1().constData());
    QWidget& dialog = opener == "btEditRow" ? static_cast<QWidget&>(program.rowEditor())
                                            : program.userManagement();
    QVERIFY(dialog.isVisible());
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QWidget* focus = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
    QTest::keyClick(focus, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QVERIFY(program.mainWindow().isVisible());
    QVERIFY(program.boxes.messages.empty() && program.boxes.errors.empty());
}

void GridLookTest::filterLineKeepsMatchesAndCounts() {
    MainFixture program(0);
    ClientGrid& grid = program.Grid();
    ClientRows rows;
    for (int r = 1; r <= 1200; ++r) {
        const std::string name = (r % 100 == 0 ? "Ёлкин " : "Smith ") + std::to_string(r);
        const std::string id = std::to_string(r);
        rows.Append({name, "+7 " + id, r == 7 ? "НЕВСКИЙ" : "Broadway", id});
    }
    test::HandIn(program.state.Table, std::move(rows));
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
    QCOMPARE(grid.Rows(), 0);
    QCOMPARE(program.Count(), QString("Показано 0 из ") + Thousands(1200));

    // The current client stays current as the text changes, while it is shown.
    program.Filter()->setText("0");
    grid.SetRow(program.Ids().indexOf("1000"));
    program.Filter()->setText("00");
    QCOMPARE(grid.Cells(IdColumn, grid.Row()), QString("1000"));

    // Escape clears and closes it, every row comes back and the grid has the focus.
    QTest::keyClick(program.Filter(), Qt::Key_Escape);
    QVERIFY(program.Filter()->isHidden());
    QVERIFY(program.Filter()->text().isEmpty());
    QCOMPARE(grid.Rows(), 1200);
    QCOMPARE(grid.Cells(IdColumn, grid.Row()), QString("1000"));
    QCOMPARE(program.CornerTip(), "Клиентов: " + Thousands(1200));
    QCOMPARE(grid.geometry(), QRect(16, 16, 877, 388));
    QVERIFY(grid.hasFocus());
    program.OpenFilter(); // open again: empty, every row
    QVERIFY(program.Filter()->text().isEmpty());
    QCOMPARE(grid.Rows(), 1200);

    // Escape in the grid closes it as well.
    QTest::keyClicks(program.Filter(), "smith 11");
    QCOMPARE(grid.Rows(), 110);
    QTest::keyClick(&grid, Qt::Key_Escape);
    QVERIFY(program.Filter()->isHidden());
    QVERIFY(program.Filter()->text().isEmpty());
    QCOMPARE(grid.Rows(), 1200);
}

void GridLookTest::fittedText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("extra"); // room beyond the text's own width
    QTest::addColumn<bool>("cut");
    QTest::newRow("room to spare") << "Иванов Иван" << 10 << false;
    QTest::newRow("exactly its width") << "Иванов Иван Иванович" << 0 << false;
    QTest::newRow("a pixel short") << "Иванов Иван Иванович" << -1 << true;
    QTest::newRow("far too narrow") << "г. Санкт-Петербург, Невский пр., д. 1" << -150 << true;
    QTest::newRow("empty") << "" << 0 << false;
}

void GridLookTest::fittedText() {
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

void GridLookTest::cutCellsShowWholeInATooltip() {
    MainFixture program(0);
    ClientGrid& grid = program.Grid();
    const QString longAddress = "г. Санкт-Петербург, Невский проспект, дом 28, квартира 17";
    ClientRows rows;
    rows.Append({"Ли", "1", longAddress.toStdString(), "1"});
    test::HandIn(program.state.Table, std::move(rows));
    QVERIFY(grid.TextCut(AddressColumn, 0));
    QVERIFY(!grid.TextCut(NameColumn, 0));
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
    QVERIFY(!grid.TextCut(AddressColumn, 0));
    QCOMPARE(grid.CutTextAt(at(AddressColumn)), QString());
}

void GridLookTest::edgeDoubleClickFitsTheRowsInView() {
    MainFixture program(0);
    ClientGrid& grid = program.Grid();
    ClientRows rows;
    for (int r = 1; r <= 500; ++r) {
        const std::string id = std::to_string(r);
        rows.Append({r == 400 ? std::string(300, 'W')
                     : r == 3 ? "Константинопольская Анна"
                              : "Ли",
                     "1", "a", id});
    }
    test::HandIn(program.state.Table, std::move(rows));
    QVERIFY(grid.TextCut(NameColumn, 2));
    QHeaderView& titles = *grid.horizontalHeader();
    const int edge =
        titles.sectionViewportPosition(NameColumn) + titles.sectionSize(NameColumn) - 1;
    QTest::mouseDClick(titles.viewport(), Qt::LeftButton, {}, QPoint(edge, 5));
    // Row 3 is the widest in view and now whole; row 400, out of view, counted for nothing.
    QVERIFY(!grid.TextCut(NameColumn, 2));
    QVERIFY(grid.TextCut(NameColumn, 399));
    QCOMPARE(grid.TextRoom(NameColumn),
             grid.fontMetrics().horizontalAdvance("Константинопольская Анна"));
}

void GridLookTest::edgeDoubleClickShowsTheWidestTextWhole_data() {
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
void GridLookTest::edgeDoubleClickShowsTheWidestTextWhole() {
    QFETCH(int, column);
    QFETCH(QStringList, texts);
    MainFixture program(0);
    ClientGrid& grid = program.Grid();
    ClientRows rows;
    for (int r = 0; r < texts.size(); ++r) {
        std::array<std::string, 4> cells{"Ли", "1", "a", std::to_string(r + 1)};
        cells[static_cast<std::size_t>(column - 1)] = texts[r].toStdString();
        rows.Append({cells[0], cells[1], cells[2], cells[3]});
    }
    test::HandIn(program.state.Table, std::move(rows));
    grid.SetColWidth(column, 20);
    // What a double-click on the column's edge sets off.
    emit grid.horizontalHeader()->sectionHandleDoubleClicked(column);
    for (int row = 0; row < grid.Rows(); ++row)
        QVERIFY2(!grid.TextCut(column, row), qPrintable(grid.Cells(column, row)));
}

void GridLookTest::readSetsTheEditorOnce_data() {
    QTest::addColumn<QString>("filter");
    QTest::newRow("every row") << QString();
    QTest::newRow("under a filter") << QString("name");
}

// "Прочитать" ends with the rows the server sent: the current client stays current, and the row
// editor's fields are set once, under a filter too.
void GridLookTest::readSetsTheEditorOnce() {
    QFETCH(QString, filter);
    MainFixture program(3);
    ClientTable& table = program.state.Table;
    table.RestoreState(DBCreated);
    if (!filter.isEmpty()) {
        program.OpenFilter();
        program.Filter()->setText(filter);
    }
    ClientGrid& grid = program.Grid();
    grid.SetRow(1);
    QSignalSpy fields(&program.mainWindow(), &MainWindow::currentRowShown);
    Click(&program.mainWindow(), "btRead");
    QCOMPARE(table.Running(), Operation::Read);
    ClientTable::Result read; // the server's answer: client 2 is now the last
    read.rows.emplace();
    read.rows->Append({"name 1", "phone 1", "address 1", "id 1"});
    read.rows->Append({"name 3", "phone 3", "address 3", "id 3"});
    read.rows->Append({"name 2", "phone 2", "address 2", "id 2"});
    table.Finish(read);
    QCOMPARE(fields.count(), 1);
    QCOMPARE(grid.Row(), 2);
    QCOMPARE(fields.at(0).at(0).value<ClientTexts>().Name, QString("name 2"));
    QCOMPARE(Control<QLineEdit>(&program.rowEditor(), "edName")->text(), QString("name 2"));
}

void GridLookTest::readKeepsWhatWasTyped_data() {
    QTest::addColumn<bool>("adding");
    QTest::newRow("editing") << false;
    QTest::newRow("adding") << true;
}

// A read that brings the same client back never overwrites what the user typed in the row editor:
// an edit keeps its typed field and takes another user's new phone into the field not typed over;
// a client being added is left alone, so that "Добавить" does not insert a copy of another one.
void GridLookTest::readKeepsWhatWasTyped() {
    QFETCH(bool, adding);
    MainFixture program(3);
    ClientTable& table = program.state.Table;
    table.RestoreState(DBCreated);
    program.Grid().SetRow(1);
    Click(&program.mainWindow(), adding ? "btAddRow" : "btEditRow");
    auto* name = Control<QLineEdit>(&program.rowEditor(), "edName");
    auto* phone = Control<QLineEdit>(&program.rowEditor(), "edPhone");
    auto* address = Control<QLineEdit>(&program.rowEditor(), "edAddress");
    name->setText("typed");
    Click(&program.mainWindow(), "btRead");
    ClientTable::Result read; // client 2's phone was changed meanwhile
    read.rows.emplace();
    read.rows->Append({"name 1", "phone 1", "address 1", "id 1"});
    read.rows->Append({"name 2", "phone 2 new", "address 2", "id 2"});
    read.rows->Append({"name 3", "phone 3", "address 3", "id 3"});
    table.Finish(read);
    QCOMPARE(program.Grid().Cells(IdColumn, program.Grid().Row()), QString("id 2"));
    QCOMPARE(name->text(), QString("typed"));
    QCOMPARE(phone->text(), adding ? QString() : QString("phone 2 new"));
    QCOMPARE(address->text(), adding ? QString() : QString("address 2"));
    // A row the user chooses still replaces the fields, as a click always did.
    program.Grid().SetRow(2);
    QCOMPARE(name->text(), QString("name 3"));
}

void GridLookTest::boxComesBeforeTheGridChanges_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("delete refused") << "btDelRow" << 2;
    QTest::newRow("update reaching no row") << "btProcess" << 2;
    QTest::newRow("create with a failed sample row") << "btCDBAndT" << 1;
}

// The user reads the box about an operation's failure before the grid changes by it, and the row
// editor's button is usable again while the box shows.
void GridLookTest::boxComesBeforeTheGridChanges() {
    QFETCH(QString, command);
    QFETCH(int, rowsAfter);
    MainFixture program(3);
    ClientTable& table = program.state.Table;
    ClientTable::Result answer;
    answer.report.failures = {{.what = "Error.\r\n", .explanation = "what the server said"}};
    if (command == "btCDBAndT") {
        Click(&program.mainWindow(), "btCDBAndT");
        answer.created = true;
        answer.rows.emplace();
        answer.rows->Append({"sample", "1", "street", "1"});
    } else {
        table.RestoreState(DBCreated);
        program.Grid().SetRow(1);
        if (command == "btProcess") {
            Click(&program.mainWindow(), "btEditRow");
            Control<QLineEdit>(&program.rowEditor(), "edName")->setText("typed");
        }
        Click(command == "btProcess" ? static_cast<QWidget*>(&program.rowEditor())
                                     : &program.mainWindow(),
              qPrintable(command));
        answer.change = command == "btProcess" ? Change::NoRow : Change::Failed;
    }
    QVERIFY(table.Waiting());
    int rowsWhileShown = -1;
    bool editorUsable = false;
    program.boxes.whileShown = [&](const test::RecordedBox&) {
        rowsWhileShown = program.Grid().Rows();
        editorUsable = Control<QPushButton>(&program.rowEditor(), "btProcess")->isEnabled();
    };
    table.Finish(answer);
    QCOMPARE(program.boxes.messages.size(), std::size_t(1));
    QCOMPARE(rowsWhileShown, 3);
    QVERIFY(editorUsable);
    QCOMPARE(program.Grid().Rows(), rowsAfter);
}

void GridLookTest::otherUsersChangesLeaveThePlace_data() {
    QTest::addColumn<int>("gone"); // clients above the view deleted by the other user
    QTest::newRow("a few, one by one") << 10;
    QTest::newRow("many, at once") << 60;
}

// Another user's clients deleted above the view, one added and the current client's phone
// changed: the rows in view stay where they are, the current client stays current, and the row
// editor shows the new phone while keeping the name typed over.
void GridLookTest::otherUsersChangesLeaveThePlace() {
    QFETCH(int, gone);
    MainFixture program(300);
    ClientRows rows = test::RowsOf(program.state.Table);
    for (int row = 0; row < rows.Count(); ++row)
        rows.SetCell(ClientField::Id, row, std::to_string(row + 1)); // Ids as the server gives them
    test::HandIn(program.state.Table, std::move(rows));
    ClientGrid& grid = program.Grid();
    grid.SetRow(150);
    grid.scrollTo(grid.Model().index(150, NameColumn), QAbstractItemView::PositionAtCenter);
    const QString top = grid.Cells(IdColumn, grid.rowAt(0));
    const QString current = grid.Cells(IdColumn, grid.Row());
    Click(&program.mainWindow(), "btEditRow");
    auto* name = Control<QLineEdit>(&program.rowEditor(), "edName");
    auto* phone = Control<QLineEdit>(&program.rowEditor(), "edPhone");
    name->setText("typed");

    Fetched fetched;
    const ClientTexts texts = grid.Texts(grid.Row());
    fetched.rows.Append(
        {texts.Name.toStdString(), "555", texts.Address.toStdString(), current.toStdString()});
    fetched.rows.Append({"new", "1", "a", "1000"});
    for (int row = 0; row < gone; ++row)
        fetched.gone.push_back(grid.Cells(IdColumn, row).toStdString());
    program.state.Table.Merge(fetched);

    QCOMPARE(grid.Rows(), 300 - gone + 1);
    QCOMPARE(grid.Cells(IdColumn, grid.Row()), current);
    QCOMPARE(grid.Cells(IdColumn, grid.rowAt(0)), top);
    QCOMPARE(grid.Cells(IdColumn, grid.Rows() - 1), QString("1000"));
    QCOMPARE(phone->text(), QString("555"));
    QCOMPARE(name->text(), QString("typed"));
}

QTEST_MAIN(GridLookTest)
#include "tst_gridlook.moc"
