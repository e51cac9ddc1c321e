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
#include <QPointer>
#include <memory>

namespace vx {
namespace {

// What each window asks of the others. A wire goes with its sender or its receiver; a third window
// it reaches is held by QPointer and left alone once it has gone.
void Connect(Application& application, Windows& windows) {
    LoginDialog* login = windows.Login.get();
    MainWindow* main = windows.Main.get();
    UserManagementDialog* users = windows.UserManagement.get();
    RowEditor* editor = windows.RowEdit.get();
    if (!login || !main || !users || !editor)
        return; // start-up ended at once: nothing will run

    QObject::connect(login, &LoginDialog::loggedIn, main,
                     [main](std::int32_t rights, const QString& typedName) {
                         main->ApplyUserRights(rights);
                         main->SetTitle(typedName);
                         main->Show();
                     });
    QObject::connect(login, &LoginDialog::shown, users, [users, editor = QPointer(editor)] {
        users->Hide(); // hiding saves nothing
        if (editor)
            editor->Hide();
    });
    // Every close handler runs, also for windows never shown, so each saves what it owns; a
    // failing one stops the rest, as a failing step stops its handler, and one put off (the main
    // window waits for a change on the server) holds the rest until it goes on.
    auto everyWindow = std::make_shared<bool>(false); // the close put off was every window's
    const auto closeEvery = [&application, everyWindow,
                             closing = QList<QPointer<Form>>{main, users, editor, login}] {
        application.Handle([&closing, &everyWindow] {
            *everyWindow = false;
            for (const QPointer<Form>& form : closing)
                if (form && !form->Close()) {
                    *everyWindow = true;
                    return;
                }
        });
    };
    QObject::connect(login, &LoginDialog::exitRequested, main, closeEvery);
    // The close the main window put off goes on as it was asked: the main window's own or every
    // window's. A close the user gave up is forgotten.
    QObject::connect(main, &MainWindow::closeWaitOver, main,
                     [main, everyWindow, closeEvery](bool goesOn) {
                         if (!goesOn)
                             *everyWindow = false;
                         else if (*everyWindow)
                             closeEvery();
                         else
                             main->Handle([main] { main->Close(); });
                     });

    QObject::connect(main, &MainWindow::closed, login, [login] { login->Close(); });
    QObject::connect(main, &MainWindow::closeWaits, windows.Progress.get(),
                     &ProgressWindow::ShowClosing);
    QObject::connect(main, &MainWindow::changeUserRequested, login, [login] { login->Show(); });
    QObject::connect(main, &MainWindow::usersManagementRequested, users,
                     [users] { users->Show(); });
    QObject::connect(main, &MainWindow::rowEditorRequested, editor, &RowEditor::Open);
    QObject::connect(main, &MainWindow::currentRowShown, editor, &RowEditor::SetFields);
    QObject::connect(main, &MainWindow::shownClientDeleted, editor, &RowEditor::ClientDeleted);

    QObject::connect(editor, &RowEditor::rowSubmitted, main, &MainWindow::WriteRow);
    QObject::connect(editor, &RowEditor::moveRequested, main, &MainWindow::MoveCurrentRow);

    QObject::connect(users, &UserManagementDialog::loggedOut, main,
                     [main, login = QPointer(login)] {
                         main->Hide();
                         if (login)
                             login->Show();
                     });
}

} // namespace

Windows::Windows() = default;
Windows::~Windows() = default;

void CreateForms(Application& application, ProgramState& state, Windows& windows) {
    windows.Progress = std::make_unique<ProgressWindow>(state.Table);
    windows.Login = application.CreateForm<LoginDialog>(state);
    windows.Main = application.CreateForm<MainWindow>(state);
    windows.UserManagement = application.CreateForm<UserManagementDialog>(state);
    windows.RowEdit = application.CreateForm<RowEditor>(state);
    windows.Progress->ShowOver(windows.Main.get());
    Connect(application, windows);
}

int RunProgram(int argc, char** argv) {
    QApplication qtApplication(argc, argv);
    QtInteraction boxes;
    SetInteraction(&boxes);
    const WorkFolderLock folder(".", ProgramLockWait); // held for the program's whole life
    if (folder.Busy() || folder.Blocked()) {           // and nothing is written
        ShowMessageBox(folder.Busy() ? AnotherCopyMessage(folder.Holder())
                                     : LockFileBlockedText(folder));
        SetInteraction(nullptr);
        return 0;
    }
    {
        ProgramState state; // outlives the windows, which refer to it
        Application application;
        Windows windows;
        CreateForms(application, state, windows);
        application.Run();
    }
    SetInteraction(nullptr);
    return 0;
}

} // namespace vx
