/*
 * Runs the program's real windows inside the test process and works them as a user would, by
 * clicks, keys and typed text. ProgramFixture::start has to come first, since it creates the
 * windows that the accessors hand out. MainWindowFixture goes on from there to a logged-in main
 * window, with rows or a database if asked. The helpers at the end turn tables and grids into
 * strings, so that tests compare plain text.
 */
#include "tests/support/GuiSupport.h"

#include "gui/ClientGrid.h"
#include "gui/LoginDialog.h"
#include "gui/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace vx::test {

ProgramFixture::ProgramFixture(bool withServer) : state(withServer) {}

ProgramFixture::~ProgramFixture() = default;

void ProgramFixture::start(bool completeFiles) {
    // The files are completed before the application and its forms exist. With false the program
    // starts on just what the folder holds, for tests of missing files.
    if (completeFiles)
        WriteMissingFiles();
    app_ = std::make_unique<Application>();
    CreateForms(*app_, state, windows);
}

void ProgramFixture::Wait() {
    if (!WaitForSession(state.Session))
        qFatal("the session's operation did not end within a minute");
}

namespace {

// Turns a window used before start() into a clear message instead of a null dereference.
template <class T> T& Created(T* window) {
    if (!window)
        qFatal("the window was not created");
    return *window;
}

} // namespace

LoginDialog& ProgramFixture::login() const {
    return Created(windows.Login.get());
}

MainWindow& ProgramFixture::mainWindow() const {
    return Created(windows.Main.get());
}

UserManagementDialog& ProgramFixture::userManagement() const {
    return Created(windows.UserManagement.get());
}

RowEditor& ProgramFixture::rowEditor() const {
    return Created(windows.RowEdit.get());
}

void Click(QWidget* window, const char* name) {
    QTest::mouseClick(Control<QPushButton>(window, name), Qt::LeftButton);
}

// Each row is a default record with nothing filled in; a count of 0 gives an empty set.
ClientRows EmptyRows(int count) {
    ClientRows rows;
    for (int row = 0; row < count; ++row)
        rows.Append({});
    return rows;
}

// Copies from the store beneath the table's rows, not through table.Cell as RowLines does. The
// result is separate from the table, so SetCells can change it and hand it in as a new load.
ClientRows RowsOf(const ClientTable& table) {
    ClientRows rows;
    const ClientRows& all = table.Rows().Store();
    for (int row = 0; row < all.Count(); ++row)
        rows.Append({std::string(all.Cell(ClientField::Name, row)),
                     std::string(all.Cell(ClientField::Phone, row)),
                     std::string(all.Cell(ClientField::Address, row)),
                     std::string(all.Cell(ClientField::Id, row))});
    return rows;
}

// Field order and separator match those of ClientsById, so a line here can be compared with the
// server's line for the same client.
QStringList RowLines(const ClientTable& table) {
    QStringList lines;
    for (int row = 0; row < table.Count(); ++row) {
        QStringList cells;
        for (const ClientField field :
             {ClientField::Name, ClientField::Phone, ClientField::Address, ClientField::Id})
            cells << QString::fromStdString(std::string(table.Cell(field, row)));
        lines << cells.join('|');
    }
    return lines;
}

Outcome WaitForOutcome(QSignalSpy& finished) {
    // Not the spy's own wait: an event loop returns at once in a process whose program ended.
    QElapsedTimer waited;
    waited.start();
    while (finished.isEmpty() && waited.elapsed() < 60000)
        QTest::qWait(5);
    if (finished.isEmpty())
        qFatal("the operation did not end");
    // Lets signals still queued arrive before the last one is taken.
    QCoreApplication::processEvents();
    const Outcome outcome = finished.takeLast().at(0).value<Outcome>();
    // Earlier outcomes are dropped as well, so the next call waits for a new operation rather than
    // returning an old result.
    finished.clear();
    return outcome;
}

void HandIn(ClientTable& table, ClientRows&& rows, SortOrder order) {
    if (table.Busy())
        qFatal("rows handed in while an operation runs");
    table.Load(std::move(rows), order);
}

// Does not check that the login worked, so a test can also try a wrong password.
void ProgramFixture::LogIn(const QString& name, const QString& password) {
    Control<QLineEdit>(&login(), "edUserName")->setText(name);
    Control<QLineEdit>(&login(), "edPassword")->setText(password);
    Click(&login(), "btEnter");
}

void ProgramFixture::CreateDatabase() {
    Click(&mainWindow(), "btCDBAndT");
    Wait();
}

MainWindowFixture::MainWindowFixture(const MainWindowStart& how)
    : ProgramFixture(how.withServer), database_(how.database) {
    // Clears away a database that an earlier run may have left, before the program can find it.
    if (database_)
        DropClientsDatabase();
    // Written before start(), which then finds a users file and does not put an empty one in its
    // place.
    SaveAccounts({{"Anna", "pw", how.rights}});
    start();
    // Unset means that nothing is loaded, while 0 loads an empty set. With 2, the second row reads
    // "name 2", "phone 2", "address 2", "id 2".
    if (how.rows) {
        ClientRows rows;
        for (int row = 0; row < *how.rows; ++row)
            rows.Append({Cell(1, row).toStdString(), Cell(2, row).toStdString(),
                         Cell(3, row).toStdString(), Cell(4, row).toStdString()});
        HandIn(state.Table, std::move(rows));
    }
    LogIn("Anna", "pw");
    // The main window showing is the sign that the login was accepted.
    if (!mainWindow().isVisible())
        qFatal("no login");
    if (how.inFront) {
        mainWindow().activateWindow();
        if (!QTest::qWaitForWindowActive(&mainWindow()))
            qFatal("the window is not active");
    }
    if (database_)
        CreateDatabase();
}

MainWindowFixture::~MainWindowFixture() {
    // The base class and its session still exist here, so the program may still be connected; the
    // forced drop does not wait for it.
    if (database_)
        DropClientsDatabase();
}

// Columns count from 1, hence the empty first name, and rows from 0, while the text counts rows
// from 1: Cell(2, 0) is "phone 1".
QString MainWindowFixture::Cell(int column, int row) {
    const char* const names[] = {"", "name", "phone", "address", "id"};
    return QStringLiteral("%1 %2").arg(names[column]).arg(row + 1);
}

ClientGrid& MainWindowFixture::Grid() const {
    return mainWindow().Grid();
}

void MainWindowFixture::SetCells(int column, int row, const QString& text) {
    ClientRows rows = RowsOf(state.Table);
    // The column must be one that FieldOf maps to a field, as its result is used unchecked.
    rows.SetCell(*ClientTableModel::FieldOf(column), row, text.toStdString());
    HandIn(state.Table, std::move(rows));
}

// The point is in viewport coordinates, as DoubleClick expects.
QPoint MainWindowFixture::RowCentre(int row) const {
    return Grid().visualRect(Grid().Model().index(row, NameColumn)).center();
}

void MainWindowFixture::DoubleClick(QPoint at) const {
    // The plain click goes first, so its effect on the grid is there when the double click
    // arrives.
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Grid().viewport(), Qt::LeftButton, {}, at);
}

void MainWindowFixture::FocusTheGrid() {
    mainWindow().Show();
    QApplication::setActiveWindow(&mainWindow());
    Grid().setFocus();
    // The order matters: a widget has the focus only in the active window, so hasFocus is asked
    // after the wait.
    if (!QTest::qWaitForWindowActive(&mainWindow()) || !Grid().hasFocus())
        qFatal("the grid has no focus");
}

QLineEdit* MainWindowFixture::Filter() const {
    return Control<QLineEdit>(&mainWindow(), "edFilter");
}

QString MainWindowFixture::Count() const {
    return Control<QLabel>(&mainWindow(), "lbFilterCount")->text();
}

QString MainWindowFixture::CornerTip() const {
    // Takes the first button found beneath the grid, so the grid must have one.
    return Grid().findChild<QAbstractButton*>()->toolTip();
}

void MainWindowFixture::OpenFilter() const {
    QTest::keySequence(&Grid(), QKeySequence::Find);
}

QStringList MainWindowFixture::Ids() const {
    return ColumnTexts(Grid(), IdColumn);
}

QStringList ColumnTexts(const ClientGrid& grid, int column) {
    QStringList texts;
    for (int row = 0; row < grid.Rows(); ++row)
        texts << grid.Cells(column, row);
    return texts;
}

// lastColumn is included: NameColumn gives the names alone, and a later column adds the cells up
// to it, joined by '|'.
QStringList GridRows(const ClientGrid& grid, int lastColumn) {
    QStringList rows;
    for (int row = 0; row < grid.Rows(); ++row) {
        QStringList texts;
        for (int column = NameColumn; column <= lastColumn; ++column)
            texts << grid.Cells(column, row);
        rows << texts.join('|');
    }
    return rows;
}

} // namespace vx::test
