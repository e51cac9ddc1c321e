// velkanorimex-first-account: asks in a dialog for the first account of the working folder (the
// current one) and creates its users file, with every right. Run by the menu command when the
// folder has no users file yet. Exit code 0 once the file is written, 1 when the user cancels, 2
// when the folder has a users file already (or it came while the dialog was open).
#include "core/Errors.h"
#include "core/UserStore.h"
#include "core/WorkFolderLock.h"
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
        // Checked again under the folder's lock: an account tool may have made the file since.
        const vx::WorkFolderLock lock(".", vx::ToolLockWait);
        if (lock.Busy()) { // one line under the fields; the dialog stays for another try
            dialog.ShowProblem(
                lock.Holder() > 0
                    ? QStringLiteral("Папка занята другой копией (процесс %1).").arg(lock.Holder())
                    : QStringLiteral("Папка занята другой копией."));
            continue;
        }
        if (lock.Blocked()) { // the whole story on standard error, the step in the dialog
            std::fprintf(stderr, "velkanorimex-first-account: %s\n",
                         vx::LockFileBlockedText(lock).c_str());
            dialog.ShowProblem(QStringLiteral("Удалите или переименуйте %1 (сейчас это %2).")
                                   .arg(vx::LockFileName, QString::fromStdString(lock.Blocker())));
            continue;
        }
        if (QFile::exists(vx::UsersFileName))
            return 2;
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
