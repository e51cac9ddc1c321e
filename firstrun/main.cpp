// velkanorimex-first-account: asks in a dialog for the first account of the working folder (the
// current one) and creates its users file, with every right. Run by the menu command when the
// folder has no users file yet. Exit code 0 once the file is written, 1 when the user cancels, 2
// when the folder has a users file already.
#include "core/Errors.h"
#include "core/UserStore.h"
#include "gui/FirstAccountDialog.h"

#include <QApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (QFile::exists(vx::UsersFileName)) {
        std::fprintf(stderr, "velkanorimex-first-account: %s exists already\n", vx::UsersFileName);
        return 2;
    }
    vx::FirstAccountDialog dialog;
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return 1;
        const std::string name = dialog.UserName().toStdString();
        vx::UserStore users;
        users.AddUser(name, vx::CredentialHash(name),
                      vx::CredentialHash(dialog.Password().toStdString()), vx::AllRights);
        try {
            users.SaveUsers();
            return 0;
        } catch (const vx::FileError& error) {
            dialog.ShowProblem(QString::fromStdString(error.what()));
        }
    }
}
