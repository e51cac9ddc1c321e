#include "gui/Program.h"

#include "core/MessageBox.h"
#include "core/WorkFolderLock.h"
#include "gui/Application.h"
#include "gui/LoginDialog.h"
#include "gui/MainWindow.h"
#include "gui/ProgramState.h"
#include "gui/ProgressWindow.h"
#include "gui/QtInteraction.h"
#include "gui/RowEditor.h"
#include "gui/UserManagementDialog.h"

#include <QApplication>

namespace vx {
namespace {

// What each window asks of the others.
void Connect(Application& application, Windows& windows) {
    LoginDialog* login = windows.Login;
    MainWindow* main = windows.Main;
    UserManagementDialog* users = windows.UserManagement;
    RowEditor* editor = windows.RowEdit;
    if (!login || !main || !users || !editor)
        return; // start-up ended at once: nothing will run

    QObject::connect(login, &LoginDialog::loggedIn, main,
                     [main](std::int32_t rights, const QString& typedName) {
                         main->ApplyUserRights(rights);
                         main->SetTitle(typedName);
                         main->Show();
                     });
    QObject::connect(login, &LoginDialog::shown, users, [users, editor] {
        users->Hide(); // hiding saves nothing
        editor->Hide();
    });
    // Every close handler runs, also for windows never shown, so each saves what it owns; a
    // failing one stops the rest, as a failing step stops its handler.
    QObject::connect(login, &LoginDialog::exitRequested, main,
                     [&application, login, main, users, editor] {
                         application.Handle([=] {
                             main->Close();
                             users->Close();
                             editor->Close();
                             login->Close();
                         });
                     });

    QObject::connect(main, &MainWindow::closed, login, [login] { login->Close(); });
    QObject::connect(main, &MainWindow::changeUserRequested, login, [login] { login->Show(); });
    QObject::connect(main, &MainWindow::usersManagementRequested, users,
                     [users] { users->Show(); });
    QObject::connect(main, &MainWindow::rowEditorRequested, editor, &RowEditor::Open);
    QObject::connect(main, &MainWindow::currentRowShown, editor, &RowEditor::SetFields);

    QObject::connect(editor, &RowEditor::rowSubmitted, main, &MainWindow::WriteRow);
    QObject::connect(editor, &RowEditor::moveRequested, main, &MainWindow::MoveCurrentRow);

    QObject::connect(users, &UserManagementDialog::loggedOut, main, [main, login] {
        main->Hide();
        login->Show();
    });
}

} // namespace

Windows::Windows() = default;
Windows::~Windows() = default;

void CreateForms(Application& application, ProgramState& state, Windows& windows) {
    windows.Progress = std::make_unique<ProgressWindow>(state.Table);
    application.CreateForm(windows.Login, state);
    application.CreateForm(windows.Main, state);
    application.CreateForm(windows.UserManagement, state);
    application.CreateForm(windows.RowEdit, state);
    windows.Progress->ShowOver(windows.Main);
    Connect(application, windows);
}

int RunProgram(int argc, char** argv) {
    QApplication qtApplication(argc, argv);
    QtInteraction boxes;
    SetInteraction(&boxes);
    const WorkFolderLock folder(".", ProgramLockWait); // held for the program's whole life
    if (folder.Busy()) {
        ShowMessageBox(AnotherCopyMessage(folder.Holder())); // and nothing is written
        SetInteraction(nullptr);
        return 0;
    }
    {
        ProgramState state; // outlives the windows, which refer to it
        Windows windows;
        Application application;
        CreateForms(application, state, windows);
        application.Run();
    }
    SetInteraction(nullptr);
    return 0;
}

} // namespace vx
