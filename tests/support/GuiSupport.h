// What the window tests share: the program's state and real windows started as the program starts
// them, and the controls of a window found by name.
#pragma once

#include "gui/Application.h"
#include "gui/Program.h"
#include "gui/ProgramState.h"
#include "tests/support/CoreSupport.h"
#include "tests/support/DbSupport.h"

#include <QString>
#include <QWidget>
#include <memory>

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

} // namespace vx::test
