// The client table window: its design, its guards, the current row and the resize rule.
#include "core/LayoutFile.h"
#include "db/ClientDatabase.h"
#include "gui/ClientGrid.h"
#include "gui/LoginDialog.h"
#include "gui/MainWindow.h"
#include "gui/RowEditor.h"
#include "gui/UserManagementDialog.h"
#include "tests/support/GuiSupport.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

using namespace vx;

namespace {

using test::Click;
using test::Control;

// The program started, with rows name i / phone i / address i / Id i in the grid, logged in as
// an account with the given rights.
class MainFixture : public test::MainWindowFixture {
public:
    // Grid rows count from 0 while the texts count from 1, so row 0 shows "name 1" and
    // RowCentre(1) points at "name 2". The rights default to AllRights, which leaves a test to
    // name rights just where they matter to it.
    explicit MainFixture(int rows, std::int32_t rights = AllRights)
        : MainWindowFixture(test::MainWindowStart().WithRights(rights).WithRows(rows)) {}
};

// A surface that keeps each text drawn on it with the font it was drawn in, so that a test sees
// what a widget really draws rather than what its settings say.
class TextRecorder final : public QPaintDevice {
public:
    // The size is in pixels and comes back to the painter through metric(). Pass the size of the
    // widget to be rendered, so that no text falls outside the surface.
    explicit TextRecorder(QSize size) : size_(size) {}
    ~TextRecorder() override = default;
    TextRecorder(const TextRecorder&) = delete;
    TextRecorder& operator=(const TextRecorder&) = delete;

    // The font each text was last drawn in.
    QHash<QString, QFont> Fonts() const { return engine_.fonts; }
    // Qt declares this method const but wants a pointer through which the painter can change the
    // engine, which is why engine_ is mutable. The engine is a member rather than made on demand,
    // so the recorded fonts outlive the painter that drew them.
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    // Widgets and QPainter size fonts and clip by these answers, so they have to agree with one
    // another: one pixel size, 96 dots per inch, millimetres worked out from both, and a device
    // pixel ratio of 1.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmWidthMM:
            // An inch is 25.4 mm, so at 96 dpi the width in mm is pixels * 25.4 / 96, written as
            // 254 / 960 to stay in integers. 960 pixels give 254 mm; 96 pixels give 25, as the
            // fraction is dropped. Multiplying first matters: 254 / 960 on its own would be 0.
            return size_.width() * 254 / 960;
        case PdmHeightMM:
            return size_.height() * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt reads this metric as a fixed-point number and divides it by this same scale, so
            // returning the bare scale means a ratio of exactly 1.0, in step with the case above.
            return static_cast<int>(devicePixelRatioFScale());
        }
        // Reached for a metric the switch does not name, as it has no default branch.
        return 0;
    }

private:
    // Throws away shapes and pictures and keeps the texts. Claiming AllFeatures tells QPainter
    // that it need not emulate an operation by other means, so that text arrives in drawTextItem()
    // as text. The pure virtual methods of QPaintEngine have to be overridden even where there is
    // nothing to do.
    class Engine final : public QPaintEngine {
    public:
        Engine() : QPaintEngine(AllFeatures) {}
        // Has to be true: on false QPainter::begin() fails and no drawing reaches the engine,
        // which would leave the recorder empty.
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        // The key is the text of one drawn item, so a title is found under its full name just when
        // it was drawn in one piece. An elided or split title would be stored under other keys. A
        // text drawn twice keeps the later font, since insert() replaces the value.
        void drawTextItem(const QPointF&, const QTextItem& item) override {
            fonts.insert(item.text(), item.font());
        }
        // User is the first type number that Qt leaves to engines of other programs.
        Type type() const override { return User; }
        // begin() does not clear it, so several paintings on one recorder add up.
        QHash<QString, QFont> fonts;
    };
    QSize size_;
    mutable Engine engine_;
};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is no test itself but fills the
// table for the slot of the same name, which then runs once for each table row. Each test builds
// its own fixture, so the rows, rights and database state it sets do not reach the next one.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void designedControls_data();
    void designedControls();
    void gridAsDesigned();
    void titlesInTheWindowsFont();
    void resizeKeepsAnchoredDistances();
    void guardsWithTheTitleRowOnly();
    void guardsWithOneDataRow();
    void guardsWithTheDatabaseNotCreated();
    void doubleClickOnlyWhileEditIsEnabled_data();
    void doubleClickOnlyWhileEditIsEnabled();
    void doubleClickOnlyWithTheLeftButtonOnARow_data();
    void doubleClickOnlyWithTheLeftButtonOnARow();
    void editorFollowsTheCurrentRow_data();
    void editorFollowsTheCurrentRow();
    void editOpensTheEditorOnTheCurrentRow();
    void addOpensAnEmptyEditor();
    void clickCopiesTheRowIntoTheEditor();
    void currentRowAfterRemovals();
    void firstDataRowBecomesCurrent();
    void usersManagementShowsTheDialog();
    void dropWithoutAConnectionKeepsTheState();
    void dropAsksFirst_data();
    void dropAsksFirst();
    void clickOnARowNumber();
    void waitCursorForTheFirstMoments_data();
    void waitCursorForTheFirstMoments();
    void keysDoWhatTheirButtonsDo_data();
    void keysDoWhatTheirButtonsDo();
    void keysWaitWhileTheServerWorks();
};

// The geometry is relative to the main window. The text is whatever the control displays: a
// caption, the chosen item or the content of a field.
void MainWindowTest::designedControls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    // The text is empty because the test has no branch that reads one from a grid.
    QTest::newRow("sgClients") << "sgClients" << QRect(16, 16, 877, 388) << ""
                               << "";
    QTest::newRow("btEditRow") << "btEditRow" << QRect(536, 420, 125, 25) << "Редактировать"
                               << "";
    QTest::newRow("btAddRow") << "btAddRow" << QRect(682, 420, 91, 25) << "Добавить"
                              << "";
    QTest::newRow("btDelRow") << "btDelRow" << QRect(794, 420, 99, 25) << "Удалить"
                              << "";
    QTest::newRow("combSortBy") << "combSortBy" << QRect(488, 468, 100, 26) << "ФИО"
                                << "Сортировать, при считывании по -";
    QTest::newRow("btRead") << "btRead" << QRect(610, 469, 99, 25) << "Прочитать"
                            << "";
    QTest::newRow("btChangeUser") << "btChangeUser" << QRect(728, 468, 72, 25) << "СП"
                                  << "Сменить пользователя";
    QTest::newRow("btExit") << "btExit" << QRect(818, 469, 75, 25) << "Выход"
                            << "";
    QTest::newRow("btUsersManagement") << "btUsersManagement" << QRect(16, 420, 72, 25) << "УП"
                                       << "Управление пользователями";
    QTest::newRow("edHostName") << "edHostName" << QRect(112, 419, 160, 26) << ""
                                << "Имя хоста для присоединения.";
    // QSpinBox::text() includes a prefix and a suffix, so "5432" also says that there are none.
    QTest::newRow("seHostPort") << "seHostPort" << QRect(288, 419, 80, 26) << "5432"
                                << "Порт хоста для присоединения.";
    QTest::newRow("btCDBAndT") << "btCDBAndT" << QRect(16, 468, 136, 25) << "Создать БД и Т"
                               << "Создать базу данных и таблицу";
    QTest::newRow("btDDBAndT") << "btDDBAndT" << QRect(176, 468, 136, 25) << "Удалить БД и Т"
                               << "Удалить базу данных и таблицу";
}

// The program starts anew for each table row and the window is not resized here, so the geometry
// is the designed one, not the result of the anchoring that resizeKeepsAnchoredDistances() checks.
void MainWindowTest::designedControls() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    test::ProgramFixture program;
    program.start();
    QWidget* control = Control(&program.mainWindow(), name);
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->toolTip(), toolTip);
    QString shown;
    // qobject_cast gives null for a control of another class, so at most one branch fills the
    // text. For the grid none does, and the null string that remains compares equal to the empty
    // one in the table.
    if (auto* button = qobject_cast<QPushButton*>(control))
        shown = button->text();
    else if (auto* box = qobject_cast<QComboBox*>(control))
        shown = box->currentText();
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        shown = edit->text();
    else if (auto* spin = qobject_cast<QSpinBox*>(control))
        shown = spin->text();
    QCOMPARE(shown, text);
}

// Checks the grid before it has data, then the choices beside it and the order in which Tab visits
// the controls.
void MainWindowTest::gridAsDesigned() {
    test::ProgramFixture program;
    program.start();
    ClientGrid& grid = program.mainWindow().Grid();
    // The titles do not count as a row: Rows() is 0 although they are there.
    QCOMPARE(grid.Rows(), 0);
    QCOMPARE(grid.FocusColor(), QColor(0x33, 0xAA, 0xFF));
    // Column 0 is the row numbers with the title "№", columns 1 to 3 hold name, phone and address,
    // and column 4 goes without a title. The same column numbers are used by Cells() and Cell().
    const QList<int> widths{64, 149, 140, 169, 64};
    const QStringList titles{"№", "ФИО", "Телефон", "Адрес", ""};
    for (int column = 0; column < 5; ++column) {
        QCOMPARE(grid.ColWidth(column), widths[column]);
        QCOMPARE(grid.model()->headerData(column, Qt::Horizontal).toString(), titles[column]);
    }
    QCOMPARE(grid.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(grid.selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(grid.horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
    QVERIFY(!grid.horizontalHeader()->sectionsMovable());
    auto* sort = Control<QComboBox>(&program.mainWindow(), "combSortBy");
    QCOMPARE(sort->count(), 3);
    QCOMPARE(sort->itemText(2), QString("Адрес"));
    auto* port = Control<QSpinBox>(&program.mainWindow(), "seHostPort");
    QCOMPARE(port->minimum(), 0);
    QCOMPARE(port->maximum(), 100000);
    // Tab order as designed.
    const QStringList order{"sgClients",         "btEditRow",  "btAddRow",     "btDelRow",
                            "combSortBy",        "btRead",     "btChangeUser", "btExit",
                            "btUsersManagement", "edHostName", "seHostPort",   "btCDBAndT",
                            "btDDBAndT"};
    // Compares neighbours, so the 13 names make 12 pairs; i + 1 < size() keeps order[i + 1] inside
    // the list.
    for (int i = 0; i + 1 < order.size(); ++i) {
        QWidget* next = Control(&program.mainWindow(), order[i])->nextInFocusChain();
        // The focus chain also runs through widgets that Tab does not stop at and through inner
        // parts of controls, such as the line edit inside a spin box. Those are passed over until
        // a focusable direct child of the window turns up. The chain is a ring, so the walk comes
        // back to the starting control at the latest.
        while (next && (next->focusPolicy() == Qt::NoFocus ||
                        next->parentWidget() != &program.mainWindow()))
            next = next->nextInFocusChain();
        QCOMPARE(next ? next->objectName() : QString(), order[i + 1]);
    }
}

// Renders the header and the corner into recorders and compares the fonts really used. Asking the
// widgets for their font would miss one that a style or a paint routine puts in its place.
void MainWindowTest::titlesInTheWindowsFont() {
    test::ProgramFixture program;
    program.start();
    MainWindow& window = program.mainWindow();
    window.Show();
    // The sizes of the header and the corner are taken below, so the window has to be on the
    // screen and laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ClientGrid& grid = window.Grid();
    // The titles are drawn by the header, "№" by the corner above the row numbers.
    QHeaderView& titles = *grid.horizontalHeader();
    TextRecorder drawn(titles.size());
    titles.render(&drawn);
    // QTableView has no accessor for its corner, which is a QAbstractButton among the view's
    // children, so it is looked up by class. Another button placed inside the grid could be found
    // in its stead.
    auto* corner = grid.findChild<QAbstractButton*>();
    TextRecorder cornerDrawn(corner->size());
    corner->render(&cornerDrawn);
    QHash<QString, QFont> fonts = drawn.Fonts();
    // Merges the two recordings; a text found in both would take the corner's font.
    fonts.insert(cornerDrawn.Fonts());
    for (const QString title : {"№", "ФИО", "Телефон", "Адрес"}) {
        // Has to come before the comparison: value() returns a default QFont for a title that was
        // never drawn, and that one might equal the window's font and hide the loss.
        QVERIFY2(fonts.contains(title), qPrintable(title));
        QCOMPARE(fonts.value(title), window.font());
    }
}

// The designed window is 909 by 512. A control fixed to the right or bottom moves by the growth,
// one fixed to the left stays, and the grid stretches: btExit goes from x 818 to 818 + 291 = 1109
// and from y 469 to 469 + 188 = 657.
void MainWindowTest::resizeKeepsAnchoredDistances() {
    test::ProgramFixture program;
    program.start();
    program.mainWindow().Show();
    program.mainWindow().resize(1200, 700); // 291 wider, 188 taller
    // The grid holds on to all four sides: its corner stays at 16, 16 while the width becomes 877
    // + 291 = 1168 and the height 388 + 188 = 576.
    QCOMPARE(Control(&program.mainWindow(), "sgClients")->geometry(), QRect(16, 16, 1168, 576));
    QCOMPARE(Control(&program.mainWindow(), "btExit")->geometry(), QRect(1109, 657, 75, 25));
    QCOMPARE(Control(&program.mainWindow(), "btEditRow")->geometry(), QRect(827, 608, 125, 25));
    // Fixed to the left and the bottom: x stays 112, y becomes 419 + 188 = 607.
    QCOMPARE(Control(&program.mainWindow(), "edHostName")->geometry(), QRect(112, 607, 160, 26));
    QCOMPARE(Control(&program.mainWindow(), "btDDBAndT")->geometry(), QRect(176, 656, 136, 25));
    // Back at the designed size the controls must have their designed places to the pixel, so a
    // resize may not leave a remainder behind.
    program.mainWindow().resize(909, 512);
    QCOMPARE(Control(&program.mainWindow(), "sgClients")->geometry(), QRect(16, 16, 877, 388));
    QCOMPARE(Control(&program.mainWindow(), "combSortBy")->geometry(), QRect(488, 468, 100, 26));
}

// With no data rows there is nothing to edit or delete, and the buttons and the double-click must
// do nothing.
void MainWindowTest::guardsWithTheTitleRowOnly() {
    MainFixture program(0);
    // Rules out the database state as the reason for the refusals, so that the missing rows are
    // what is tested.
    program.state.Table.RestoreState(DBCreated);
    Click(&program.mainWindow(), "btEditRow");
    QVERIFY(!program.rowEditor().isVisible());
    // A fixed point, as there is no row whose centre could be asked for.
    program.DoubleClick(QPoint(50, 10));
    QVERIFY(!program.rowEditor().isVisible());
    Click(&program.mainWindow(), "btDelRow");
    QCOMPARE(program.Grid().Rows(), 0);
    // The refusals are silent: neither a message nor an error box appears.
    QVERIFY(program.boxes.messages.empty() && program.boxes.errors.empty());
}

// Deleting needs at least two data rows, editing needs one. The same single row is therefore
// refused to the first button and accepted by the second.
void MainWindowTest::guardsWithOneDataRow() {
    MainFixture program(1);
    Click(&program.mainWindow(), "btDelRow");
    QCOMPARE(program.Grid().Rows(), 1); // the last data row stays
    Click(&program.mainWindow(), "btEditRow");
    QVERIFY(program.rowEditor().isVisible());
    QCOMPARE(Control<QLineEdit>(&program.rowEditor(), "edName")->text(), QString("name 1"));
}

void MainWindowTest::guardsWithTheDatabaseNotCreated() {
    MainFixture program(2);
    // Confirms the starting state on which the rest depends. Tests in which adding or reading has
    // to work call RestoreState(DBCreated) first for this reason.
    QCOMPARE(program.state.Table.DBState(), DBNotCreated);
    Click(&program.mainWindow(), "btAddRow");
    QVERIFY(!program.rowEditor().isVisible());
    Click(&program.mainWindow(), "btRead");
    // A refused read must not empty the grid before it gives up.
    QCOMPARE(program.Grid().Rows(), 2);
    QVERIFY(program.boxes.messages.empty() && program.boxes.errors.empty());
}

void MainWindowTest::doubleClickOnlyWhileEditIsEnabled_data() {
    QTest::addColumn<int>("rights");
    QTest::addColumn<bool>("opens");
    // The casts are needed because the column was declared as int: Qt Test checks the type of each
    // value put into a row and does not convert an enum.
    QTest::newRow("with the data right") << int(EditData) << true;
    QTest::newRow("without it") << int(EditUsers | EditDBAndT) << false;
}

// The double-click is a second way to the edit button's action, so it has to obey the same right.
// The rows are there in both cases; the rights alone decide.
void MainWindowTest::doubleClickOnlyWhileEditIsEnabled() {
    QFETCH(int, rights);
    QFETCH(bool, opens);
    MainFixture program(3, rights);
    program.DoubleClick(program.RowCentre(1));
    QCOMPARE(program.rowEditor().isVisible(), opens);
    if (opens)
        QCOMPARE(Control<QLineEdit>(&program.rowEditor(), "edName")->text(), QString("name 2"));
}

// The cells and the row numbers are separate widgets with their own mouse events, so each has the
// same four cases.
void MainWindowTest::doubleClickOnlyWithTheLeftButtonOnARow_data() {
    QTest::addColumn<bool>("onNumbers"); // else on the cells
    QTest::addColumn<int>("row");        // 3: below the last of the three rows
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("opens");
    QTest::newRow("cell, left") << false << 1 << int(Qt::LeftButton) << true;
    QTest::newRow("cell, right") << false << 1 << int(Qt::RightButton) << false;
    QTest::newRow("cell, middle") << false << 1 << int(Qt::MiddleButton) << false;
    QTest::newRow("below the cells") << false << 3 << int(Qt::LeftButton) << false;
    QTest::newRow("number, left") << true << 1 << int(Qt::LeftButton) << true;
    QTest::newRow("number, right") << true << 1 << int(Qt::RightButton) << false;
    QTest::newRow("number, middle") << true << 1 << int(Qt::MiddleButton) << false;
    QTest::newRow("below the numbers") << true << 3 << int(Qt::LeftButton) << false;
}

// The point is worked out by hand because row 3 does not exist and has no centre to ask for. With
// rows 24 high, row 1 gives y = 24 + 12 = 36, in the second row, and row 3 gives 72 + 12 = 84,
// below the end of the last row at 72. This relies on rows of the default height and on a grid
// that is not scrolled.
void MainWindowTest::doubleClickOnlyWithTheLeftButtonOnARow() {
    QFETCH(bool, onNumbers);
    QFETCH(int, row);
    QFETCH(int, button);
    QFETCH(bool, opens);
    MainFixture program(3);
    ClientGrid& grid = program.Grid();
    QHeaderView& numbers = *grid.verticalHeader();
    QWidget* surface = onNumbers ? numbers.viewport() : grid.viewport();
    const int height = numbers.defaultSectionSize();
    const QPoint at(onNumbers ? numbers.width() / 2 : program.RowCentre(0).x(),
                    row * height + height / 2);
    const auto pressed = Qt::MouseButton(button);
    // The plain click comes first, as with a real mouse. An item view takes a double-click on a
    // cell that was not the last one pressed for a simple press.
    QTest::mouseClick(surface, pressed, {}, at);
    QTest::mouseDClick(surface, pressed, {}, at);
    QCOMPARE(program.rowEditor().isVisible(), opens);
}

// Each table row is one way to change the current row without a left click. The expected row
// counts from 0, and the start is row 0, so "Down" leads to 1 and a page down among three rows
// stops at 2.
void MainWindowTest::editorFollowsTheCurrentRow_data() {
    QTest::addColumn<QString>("keys"); // empty: a right-click on the third row
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("row");
    QTest::newRow("arrow down") << "Down"
                                << "" << 1;
    QTest::newRow("page down") << "PgDown"
                               << "" << 2;
    QTest::newRow("to the last row") << "Ctrl+End"
                                     << "" << 2;
    QTest::newRow("typing") << ""
                            << "name 2" << 1;
    QTest::newRow("right-click") << ""
                                 << "" << 2;
}

// The editor stays open while the grid is used. If its fields kept the old texts, saving would
// write them over the row that has become current.
void MainWindowTest::editorFollowsTheCurrentRow() {
    QFETCH(QString, keys);
    QFETCH(QString, typed);
    QFETCH(int, row);
    MainFixture program(3);
    ClientGrid& grid = program.Grid();
    program.DoubleClick(program.RowCentre(0));
    QCOMPARE(Control<QLineEdit>(&program.rowEditor(), "edName")->text(), QString("name 1"));
    // Keys are tried first, then typing, and with both empty the right-click. keyboardSearch()
    // gets the whole text in one call and moves to the row whose cell begins with it.
    if (!keys.isEmpty())
        QTest::keySequence(&grid, QKeySequence(keys));
    else if (!typed.isEmpty())
        grid.keyboardSearch(typed);
    else
        QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, program.RowCentre(2));
    // Checked before the fields, so that a failure tells a grid that did not move from an editor
    // that did not follow.
    QCOMPARE(grid.Row(), row);
    // The fields show the row that "Сохранить" writes, not the one the editor was opened on.
    QCOMPARE(Control<QLineEdit>(&program.rowEditor(), "edName")->text(), MainFixture::Cell(1, row));
    QCOMPARE(Control<QLineEdit>(&program.rowEditor(), "edAddress")->text(),
             MainFixture::Cell(3, row));
}

// Unlike adding, editing fills the fields from the current row and enables the up and down
// buttons. Row 2 is the last of three, so btDown is enabled even where no row follows.
void MainWindowTest::editOpensTheEditorOnTheCurrentRow() {
    MainFixture program(3);
    program.Grid().SetRow(2);
    Click(&program.mainWindow(), "btEditRow");
    QVERIFY(program.rowEditor().isVisible());
    QCOMPARE(program.rowEditor().Mode, EditorMode::Edit);
    QCOMPARE(program.rowEditor().windowTitle(), QString("Редактирование строки"));
    QCOMPARE(Control<QPushButton>(&program.rowEditor(), "btProcess")->text(), QString("Сохранить"));
    QVERIFY(Control<QPushButton>(&program.rowEditor(), "btUp")->isEnabled());
    QVERIFY(Control<QPushButton>(&program.rowEditor(), "btDown")->isEnabled());
    QCOMPARE(Control<QLineEdit>(&program.rowEditor(), "edName")->text(), QString("name 3"));
    QCOMPARE(Control<QLineEdit>(&program.rowEditor(), "edPhone")->text(), QString("phone 3"));
    QCOMPARE(Control<QLineEdit>(&program.rowEditor(), "edAddress")->text(), QString("address 3"));
}

// The edit button is clicked first on purpose: it leaves filled fields, enabled arrows, a title
// and a caption, and adding has to undo each of them in the editor that is already open.
void MainWindowTest::addOpensAnEmptyEditor() {
    MainFixture program(3);
    program.state.Table.RestoreState(DBCreated);
    Click(&program.mainWindow(), "btEditRow");
    Click(&program.mainWindow(), "btAddRow"); // reopening resets what edit mode left
    QVERIFY(program.rowEditor().isVisible());
    QCOMPARE(program.rowEditor().Mode, EditorMode::Add);
    QCOMPARE(program.rowEditor().windowTitle(), QString("Добавление строки"));
    QCOMPARE(Control<QPushButton>(&program.rowEditor(), "btProcess")->text(), QString("Добавить"));
    QVERIFY(!Control<QPushButton>(&program.rowEditor(), "btUp")->isEnabled());
    QVERIFY(!Control<QPushButton>(&program.rowEditor(), "btDown")->isEnabled());
    QVERIFY(Control<QLineEdit>(&program.rowEditor(), "edName")->text().isEmpty());
    QVERIFY(Control<QLineEdit>(&program.rowEditor(), "edAddress")->text().isEmpty());
}

void MainWindowTest::clickCopiesTheRowIntoTheEditor() {
    MainFixture program(3);
    program.state.Table.RestoreState(DBCreated);
    Click(&program.mainWindow(), "btAddRow");
    // A text the row does not contain, to show that the click replaces what was typed and does not
    // merely fill empty fields.
    Control<QLineEdit>(&program.rowEditor(), "edName")->setText("typed");
    QTest::mouseClick(program.Grid().viewport(), Qt::LeftButton, {}, program.RowCentre(1));
    QCOMPARE(program.Grid().Row(), 1);
    QCOMPARE(Control<QLineEdit>(&program.rowEditor(), "edName")->text(), QString("name 2"));
    QCOMPARE(Control<QLineEdit>(&program.rowEditor(), "edPhone")->text(), QString("phone 2"));
    QCOMPARE(program.rowEditor().Mode, EditorMode::Add); // whatever its mode
}

// With name 1 to name 5, removing row 2 takes away "name 3" and "name 4" moves up into its place.
// Removing row 3, now "name 5", leaves three rows, so the current row drops from 3 to 2.
void MainWindowTest::currentRowAfterRemovals() {
    MainFixture program(5);
    ClientGrid& grid = program.Grid();
    grid.SetRow(2);
    Click(&program.mainWindow(), "btDelRow");
    // The removal is a command that goes on after the click, so the row count is settled only once
    // it has ended.
    program.Wait();
    QCOMPARE(grid.Rows(), 4);
    QCOMPARE(grid.Row(), 2); // the row that took its place
    // Cells() takes the column first and the row second.
    QCOMPARE(grid.Cells(1, 2), QString("name 4"));
    grid.SetRow(3);
    Click(&program.mainWindow(), "btDelRow");
    program.Wait();
    QCOMPARE(grid.Row(), 2); // the removed row was the last: the new last row
    QCOMPARE(grid.Cells(1, grid.Row()), QString("name 4"));
    // Qt keeps the current row and the selection apart; after a removal both have to be on the
    // same row.
    QVERIFY(grid.selectionModel()->isRowSelected(grid.Row(), {}));
}

// Takes the grid through 0, 1, 3, 0 and 3 rows handed to the table, as reads would do. The current
// row is -1 while there are no rows and 0 as soon as there are some.
void MainWindowTest::firstDataRowBecomesCurrent() {
    MainFixture program(0);
    ClientGrid& grid = program.Grid();
    QCOMPARE(grid.Row(), -1);
    test::HandIn(program.state.Table, test::EmptyRows(1));
    QCOMPARE(grid.Row(), 0);
    test::HandIn(program.state.Table, test::EmptyRows(3));
    QCOMPARE(grid.Row(), 0);
    // Moves away from row 0, so that a grid which remembered its old place over the emptying would
    // come back with 2 at the end instead of 0.
    grid.SetRow(2);
    test::HandIn(program.state.Table, test::EmptyRows(0));
    QCOMPARE(grid.Row(), -1);
    ClientRows read;
    for (int row = 0; row < 3; ++row)
        read.Append({"x", "x", "x", "x"});
    test::HandIn(program.state.Table, std::move(read));
    QCOMPARE(grid.Row(), 0); // after every read the first data row is current
}

// The main window stays visible and its button enabled, so the dialog opens beside the window and
// does not replace it. The dialog is reached by its number among the program's forms, so the test
// also holds it to place 2.
void MainWindowTest::usersManagementShowsTheDialog() {
    MainFixture program(0);
    Click(&program.mainWindow(), "btUsersManagement");
    QVERIFY(Control(&program.mainWindow(), "btUsersManagement")->isEnabled());
    QVERIFY(program.app().FormAt(2)->isVisible());
    QVERIFY(program.mainWindow().isVisible());
}

void MainWindowTest::dropWithoutAConnectionKeepsTheState() {
    // The fixture comes first, then the files, then start(): the program reads the accounts and
    // the layout as it starts, and files written later would go unnoticed.
    test::ProgramFixture program;
    test::SaveAccounts({{"Anna", "pw"}});
    test::SaveCreatedLayout();
    program.start(false); // no options file: no connection is opened
    // This error belongs to the start, before anyone has logged in.
    QCOMPARE(program.boxes.errors.size(), std::size_t{1});
    program.LogIn("Anna", "pw");
    const QString title = program.mainWindow().windowTitle();
    // The title carries the account and the database state, so comparing it again after the drop
    // shows whether the state seemed to change to the user.
    QCOMPARE(title, QString("Velkanorimex - Anna - База данных и таблица созданы"));

    Click(&program.mainWindow(), "btDDBAndT");
    program.Wait();
    QCOMPARE(program.boxes.messages.size(), std::size_t{2}); // the table's, the database's
    QCOMPARE(program.mainWindow().windowTitle(), title);
    QCOMPARE(program.state.Table.DBState(), DBCreated);
    Click(&program.mainWindow(), "btExit");
    LayoutFile saved;
    // The layout file is read in sequence and the database state is its last value, so the loop
    // reads and drops the others. With five values it would drop four, and the next Next() would
    // give the fifth.
    for (std::size_t value = 0; value + 1 < LayoutValues; ++value)
        (void)saved.Next();
    QCOMPARE(saved.Next(), DBCreated); // the next start still goes to the program's database
}

void MainWindowTest::dropAsksFirst_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Нет") << false;
    QTest::newRow("Да") << true;
}

// One body serves both answers: yes doubles as the expected value for whether a command runs and
// decides the number of rows and messages.
void MainWindowTest::dropAsksFirst() {
    QFETCH(bool, yes);
    MainFixture program(3);
    const QString title = program.mainWindow().windowTitle();
    // Has to be set before the click, since the question is asked and answered while the click is
    // being handled.
    program.boxes.AnswerNextQuestion(yes);
    Click(&program.mainWindow(), "btDDBAndT");
    QCOMPARE(program.boxes.questions.size(), std::size_t{1});
    QCOMPARE(program.boxes.questions[0].caption, std::string("Velkanorimex"));
    QVERIFY(QString::fromStdString(program.boxes.questions[0].text)
                .contains("«db_company_management»"));
    // "Нет" changes nothing at all: nothing is sent, the rows stay.
    QCOMPARE(program.state.Table.Busy(), yes);
    // After "Да" the grid is emptied at once, without waiting to learn whether the drop succeeds.
    QCOMPARE(program.Grid().Rows(), yes ? 0 : 3);
    program.Wait();
    QCOMPARE(program.boxes.messages.size(), yes ? std::size_t{1} : 0); // no such database
    // The drop failed for want of a database, so the state shown in the title may not change
    // either.
    QCOMPARE(program.mainWindow().windowTitle(), title);
}

// The row numbers are a header, not cells, so a click there does not reach the grid's own handling
// of cell clicks. It still has to make the row current and fill the editor.
void MainWindowTest::clickOnARowNumber() {
    MainFixture program(3);
    program.state.Table.RestoreState(DBCreated);
    Click(&program.mainWindow(), "btAddRow");
    QHeaderView& numbers = *program.Grid().verticalHeader();
    // Five pixels below the top edge of the third number, in header coordinates, which puts the
    // click inside that section.
    const QPoint third(numbers.width() / 2, numbers.sectionViewportPosition(2) + 5);
    QTest::mouseClick(numbers.viewport(), Qt::LeftButton, {}, third);
    QCOMPARE(program.Grid().Row(), 2);
    // As a click on the row: the editor shows it.
    QCOMPARE(Control<QLineEdit>(&program.rowEditor(), "edName")->text(), QString("name 3"));
    // Otherwise the header would draw the numbers of selected rows in a different way.
    QVERIFY(!numbers.highlightSections());
    // A click on a title or below the rows is no click on a row: the fields keep their texts.
    Control<QLineEdit>(&program.rowEditor(), "edName")->setText("typed");
    QTest::mouseClick(program.Grid().horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(100, 5));
    // 300 is well below three rows but still within the grid, which is 388 high.
    QTest::mouseClick(program.Grid().viewport(), Qt::LeftButton, {}, QPoint(100, 300));
    QCOMPARE(Control<QLineEdit>(&program.rowEditor(), "edName")->text(), QString("typed"));
    // Neither click may move or clear the current row.
    QCOMPARE(program.Grid().Row(), 2);
}

void MainWindowTest::waitCursorForTheFirstMoments_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("read") << "btRead";
    QTest::newRow("delete a row") << "btDelRow";
    QTest::newRow("drop") << "btDDBAndT";
}

void MainWindowTest::waitCursorForTheFirstMoments() {
    QFETCH(QString, button);
    // Without a connection each command fails at once, and says so once it has ended.
    test::ProgramFixture program;
    test::SaveAccounts({{"Anna", "pw"}});
    test::SaveCreatedLayout();
    program.start(false); // no options file: no connection
    // Three rows, because deleting refuses to remove the last one and the "delete a row" case
    // would then start no command.
    test::HandIn(program.state.Table, test::EmptyRows(3));
    program.mainWindow().Show();
    QVERIFY(!QGuiApplication::overrideCursor());
    // The bytes from toLatin1() are a temporary that lives until the end of this statement, so the
    // pointer is good for the call and must not be stored.
    Click(&program.mainWindow(), button.toLatin1().constData());
    QVERIFY(program.state.Table.Busy()); // until the event loop hears the answer
    // overrideCursor() is null when no cursor is set, so this check has to precede the use of
    // shape().
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // btRead is disabled during any of the three commands, not just during a read.
    QVERIFY(!Control(&program.mainWindow(), "btRead")->isEnabled());
    program.Wait();
    QVERIFY(!program.boxes.messages.empty());
    // Each recorded box notes whether the wait cursor was on when it appeared, so the cursor has
    // to be taken back before the message is shown.
    for (const test::RecordedBox& box : program.boxes.messages)
        QVERIFY2(!box.waitCursor, box.text.c_str()); // the box waits for the user, not the server
    // Override cursors form a stack in Qt. Null here means that each one set has been taken off,
    // where one left over would keep the wait cursor on for the whole program.
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(Control(&program.mainWindow(), "btRead")->isEnabled());
}

void MainWindowTest::keysDoWhatTheirButtonsDo_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("rights");
    QTest::addColumn<QString>("does"); // "edit", "add", "delete", "read" or "nothing"
    const int data = EditData;
    // The other two rights together, so "nothing" shows that they do not stand in for the data
    // right.
    const int others = EditUsers | EditDBAndT;
    QTest::newRow("Enter, with the data right") << int(Qt::Key_Return) << data << "edit";
    QTest::newRow("Enter, without it") << int(Qt::Key_Return) << others << "nothing";
    // Qt gives the keypad's Enter a code of its own, different from Key_Return, so a handler for
    // one does not cover the other.
    QTest::newRow("keypad Enter, with the data right") << int(Qt::Key_Enter) << data << "edit";
    QTest::newRow("keypad Enter, without it") << int(Qt::Key_Enter) << others << "nothing";
    QTest::newRow("F2, with the data right") << int(Qt::Key_F2) << data << "edit";
    QTest::newRow("F2, without it") << int(Qt::Key_F2) << others << "nothing";
    QTest::newRow("Delete, with the data right") << int(Qt::Key_Delete) << data << "delete";
    QTest::newRow("Delete, without it") << int(Qt::Key_Delete) << others << "nothing";
    QTest::newRow("Insert, with the data right") << int(Qt::Key_Insert) << data << "add";
    QTest::newRow("Insert, without it") << int(Qt::Key_Insert) << others << "nothing";
    // Reading needs no right.
    QTest::newRow("F5, with every right") << int(Qt::Key_F5) << int(AllRights) << "read";
    QTest::newRow("F5, with none") << int(Qt::Key_F5) << 0 << "read";
}

// The database state is set to created, as adding and reading are refused without it, and row 1 is
// made current so that an edit has to show "name 2" and not the first row.
void MainWindowTest::keysDoWhatTheirButtonsDo() {
    QFETCH(int, key);
    QFETCH(int, rights);
    QFETCH(QString, does);
    MainFixture program(3, rights);
    program.state.Table.RestoreState(DBCreated);
    program.FocusTheGrid();
    ClientGrid& grid = program.Grid();
    grid.SetRow(1);
    QTest::keyClick(&grid, Qt::Key(key));
    // Read directly after the key, while a command would still be running. Editing and adding just
    // open the editor and therefore count as None, like a key without effect; the checks after
    // Wait() tell them apart.
    QCOMPARE(program.state.Table.Running(), does == "read"     ? Operation::Read
                                            : does == "delete" ? Operation::Delete
                                                               : Operation::None);
    program.Wait();
    QCOMPARE(program.rowEditor().isVisible(), does == "edit" || does == "add");
    if (program.rowEditor().isVisible()) {
        QCOMPARE(program.rowEditor().Mode, does == "edit" ? EditorMode::Edit : EditorMode::Add);
        auto* name = Control<QLineEdit>(&program.rowEditor(), "edName");
        QCOMPARE(name->text(), does == "edit" ? QString("name 2") : QString());
        QCOMPARE(program.rowEditor().focusWidget(), name); // typing goes there at once
    }
    // A deletion takes one of the three rows away; the other actions, the read included, end with
    // all three in the grid.
    QCOMPARE(grid.Rows(), does == "delete" ? 2 : 3);
}

// While a command runs the keys must be ignored, not put off until later.
void MainWindowTest::keysWaitWhileTheServerWorks() {
    MainFixture program(3);
    program.state.Table.RestoreState(DBCreated);
    program.FocusTheGrid();
    ClientGrid& grid = program.Grid();
    Click(&program.mainWindow(), "btRead");
    QCOMPARE(program.state.Table.Running(), Operation::Read);
    // Deleting and inserting would otherwise be possible here: the rights are complete, the
    // database counts as created and there is more than one row.
    for (const Qt::Key key :
         {Qt::Key_Return, Qt::Key_F2, Qt::Key_Delete, Qt::Key_Insert, Qt::Key_F5}) {
        QTest::keyClick(&grid, key);
        QCOMPARE(program.state.Table.Running(), Operation::Read); // nothing else started
    }
    program.Wait();
    // After the read has ended neither the editor has opened nor a row gone, so no key press was
    // kept and carried out late.
    QVERIFY(!program.rowEditor().isVisible());
    QCOMPARE(grid.Rows(), 3);
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
