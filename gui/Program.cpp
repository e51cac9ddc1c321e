#include "gui/Program.h"

#include "core/Texts.h"
#include "core/WorkFolderLock.h"
#include "gui/Application.h"
#include "gui/LoginDialog.h"
#include "gui/MainWindow.h"
#include "gui/ProgramState.h"
#include "gui/QtInteraction.h"
#include "gui/RowEditor.h"
#include "gui/UserManagementDialog.h"

#include <QApplication>

namespace vx {

void CreateForms(Application& application, ProgramState& state, Windows& windows) {
    application.CreateForm(windows.Login, state, windows);
    application.CreateForm(windows.Main, state, windows);
    application.CreateForm(windows.UserManagement, state, windows);
    application.CreateForm(windows.RowEdit, state, windows);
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
