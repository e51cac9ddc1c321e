/*
 * Sets up Qt, the message boxes and the application object in that order, creates the four windows
 * and runs the event loop until the program ends.
 */
#include "app/Startup.h"

#include "app/Application.h"
#include "app/QtInteraction.h"
#include "db/uClientsDB.h"
#include "users/uLogin.h"
#include "users/uManageUsers.h"
#include "window/uMainForm.h"
#include "window/uRowEditForm.h"

#include <QApplication>

namespace vx {

void CreateForms(TApplication& application) {
    application.CreateForm(frmLogin);
    application.CreateForm(frmPostgreSQL);
    application.CreateForm(frmManageUsers);
    application.CreateForm(frmRowEdit);
}

int RunProgram(int argc, char** argv) {
    KeepReleasedResultsForReuse();
    QApplication qtApplication(argc, argv);
    QtInteraction boxes;
    SetInteraction(&boxes);
    {
        // The inner scope destroys the windows while QApplication and the boxes still exist.
        TApplication application;
        CreateForms(application);
        application.Run();
    }
    SetInteraction(nullptr);
    return 0;
}

} // namespace vx
