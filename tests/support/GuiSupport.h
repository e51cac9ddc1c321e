// What the window tests share: the program's state and real windows started as the program starts
// them, the program logged in with its client table window shown, and the controls of a window
// found by name.
#pragma once

#include "gui/Application.h"
#include "gui/Program.h"
#include "gui/ProgramState.h"
#include "tests/support/CoreSupport.h"
#include "tests/support/DbSupport.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

class QLineEdit;
class QSignalSpy;

namespace vx {
class ClientGrid;
}

namespace vx::test {

// The program as main starts it, in a fresh working folder, with boxes recorded: a fresh state,
// the four real windows created in order (start() does that), the event loop left to the test.
// Without a server the table connects nowhere and its rows are handed in (HandIn).
class ProgramFixture {
public:
    explicit ProgramFixture(bool withServer = true);
    ~ProgramFixture();
    ProgramFixture(const ProgramFixture&) = delete;
    ProgramFixture& operator=(const ProgramFixture&) = delete;

    // Lays down what the working folder lacks of a complete set of files (unless told not to),
    // then creates the windows.
    void start(bool completeFiles = true);
    Application& app() { return *app_; }

    // Lets the event loop run until the operation the session runs has ended and its outcome has
    // been shown; fails the test through qFatal when that takes longer than a minute.
    void Wait();

    // Types name and password into the login dialog and presses "Ввод".
    void LogIn(const QString& name, const QString& password);
    // "Создать БД и Т" in the main window, waited for.
    void CreateDatabase();

    // The windows, once start() has created them.
    LoginDialog& login() const;
    MainWindow& mainWindow() const;
    UserManagementDialog& userManagement() const;
    RowEditor& rowEditor() const;

    Recorder boxes;
    WorkDir dir;
    ProgramState state;

private:
    std::unique_ptr<Application> app_; // outlives the windows, as in the program

public:
    Windows windows; // goes first: the windows refer to the state and the application
};

// How a MainWindowFixture starts the program, said step by step:
// MainWindowStart().NoServer().WithRows(3).InFront().
struct MainWindowStart {
    bool withServer = true;
    // The rights of the account "Anna" (password "pw") that logs in.
    std::int32_t rights = AllRights;
    // Rows handed into the table before the login, their texts as MainWindowFixture::Cell has them.
    std::optional<int> rows;
    // The main window made the active window once logged in, as a person has it in front.
    bool inFront = false;
    // The clients' database dropped before the start, created once logged in (the grid holds the
    // sample row) and dropped again at the end.
    bool database = false;

    MainWindowStart& NoServer() {
        withServer = false;
        return *this;
    }
    MainWindowStart& WithRights(std::int32_t given) {
        rights = given;
        return *this;
    }
    MainWindowStart& WithRows(int count) {
        rows = count;
        return *this;
    }
    MainWindowStart& InFront() {
        inFront = true;
        return *this;
    }
    MainWindowStart& WithDatabase(bool fresh = true) {
        database = fresh;
        return *this;
    }
};

// The program started in a fresh working folder and logged in, its client table window shown.
class MainWindowFixture : public ProgramFixture {
public:
    explicit MainWindowFixture(const MainWindowStart& how);
    ~MainWindowFixture();
    MainWindowFixture(const MainWindowFixture&) = delete;
    MainWindowFixture& operator=(const MainWindowFixture&) = delete;

    // The text of column in row of the rows handed in: the column's word and the row's number as
    // drawn, "name 1" in the first row.
    static QString Cell(int column, int row);
    ClientGrid& Grid() const;
    // Puts text into a cell: the rows are handed in again with it.
    void SetCells(int column, int row, const QString& text);
    // The centre of row in column 1, in the grid's viewport.
    QPoint RowCentre(int row) const;
    // A person's double-click: the first click, then the second that the system reports as a
    // double-click.
    void DoubleClick(QPoint at) const;
    // The main window in front and the focus in the grid, as keys find it.
    void FocusTheGrid();

    // The filter line and the count beside it.
    QLineEdit* Filter() const;
    QString Count() const;
    // The tooltip of the corner above the row numbers.
    QString CornerTip() const;
    // Ctrl+F in the grid.
    void OpenFilter() const;
    // The Ids of the rows shown.
    QStringList Ids() const;

private:
    bool database_;
};

// The texts of column in the grid's rows, top to bottom.
QStringList ColumnTexts(const ClientGrid& grid, int column);
// The grid's rows, each as the texts of its columns 1 to lastColumn joined by "|".
QStringList GridRows(const ClientGrid& grid, int lastColumn);

// The control of window named name, which must be there.
template <class T = QWidget> T* Control(QWidget* window, const QString& name) {
    auto* control = window->findChild<T*>(name);
    if (!control)
        qFatal("no control %s", qPrintable(name));
    return control;
}

// A left click on the push button of window named name.
void Click(QWidget* window, const char* name);

// count rows of empty texts.
ClientRows EmptyRows(int count);
// A copy of the table's rows, every one, with text in the field of row (as shown) when given.
ClientRows RowsOf(const ClientTable& table);
// Hands rows into the table as a read would bring them, in the order of the sort list.
void HandIn(ClientTable& table, ClientRows&& rows, SortOrder order = SortOrder::Name);
// The table's rows as shown, "name|phone|address|Id" each.
QStringList RowLines(const ClientTable& table);
// Lets the event loop run until finished (a spy on ClientTable::finished) has caught an outcome,
// for a minute at most, and returns the last; a process whose program ended still waits.
Outcome WaitForOutcome(QSignalSpy& finished);

} // namespace vx::test
