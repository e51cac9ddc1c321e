// The composition root: the program's state, the four windows in their fixed order and the wires
// between them, then the event loop. The windows know nothing of each other: each says what it
// wants done by a signal, and this is where those signals are connected.
#pragma once

#include <memory>

namespace vx {

class Application;
class LoginDialog;
class MainWindow;
class ProgressWindow;
class RowEditor;
class UserManagementDialog;
struct ProgramState;

// The program's windows, owned here from their creation to the program's end: the four windows,
// each set as it is created, and the small window that shows a long operation's progress. They
// go before the application, which runs their handlers, and before the state they refer to.
struct Windows {
    Windows();
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    std::unique_ptr<LoginDialog> Login;
    std::unique_ptr<MainWindow> Main;
    std::unique_ptr<UserManagementDialog> UserManagement;
    std::unique_ptr<RowEditor> RowEdit;
    std::unique_ptr<ProgressWindow> Progress;
};

// Creates, in this order, the login dialog (which thereby becomes the main form), the client table
// window, the user management dialog and the row editor, each with state, then connects them.
void CreateForms(Application& application, ProgramState& state, Windows& windows);

// The whole program; returns its exit code, which is 0 on every way out.
int RunProgram(int argc, char** argv);

} // namespace vx
