#include "gui/LoginDialog.h"

#include "ui_LoginDialog.h"

#include "gui/ProgramState.h"

namespace vx {

LoginDialog::LoginDialog(ProgramState& state)
    : ui(std::make_unique<Ui::LoginDialog>()), state_(state) {
    ui->setupUi(this);
    ApplyDesign(253, 220, Frame::FixedNoBorderIcons);
    BindClick(ui->btEnter, &LoginDialog::btEnterClick);
    BindClick(ui->btExit, &LoginDialog::btExitClick);
    // Enter in either edit, with any modifiers, tries the login as "Ввод" does.
    BindEnter(ui->edUserName, &LoginDialog::TryLogin);
    BindEnter(ui->edPassword, &LoginDialog::TryLogin);
}

LoginDialog::~LoginDialog() = default;

void LoginDialog::FormCreate() {
    state_.LoggedIn = 0;
    state_.Users.LoadUsers();
}

void LoginDialog::FormShow() {
    emit shown();
    ui->edUserName->setText(QString());
    ui->edPassword->setText(QString());
}

void LoginDialog::FormClose() {
    // Nothing of its own: closing the main form ends the program.
}

void LoginDialog::btEnterClick() {
    TryLogin();
}

void LoginDialog::TryLogin() {
    const QString typedName = ui->edUserName->text();
    const std::uint32_t nameCrc = CredentialHash(typedName.toStdString());
    const std::uint32_t passwordCrc = CredentialHash(ui->edPassword->text().toStdString());
    for (UserRecord& record : state_.Users.Records()) {
        if (record.NameCrc != nameCrc || record.PasswordCrc != passwordCrc)
            continue;
        state_.LoggedIn = 1;
        Hide();
        state_.CurrentUser = &record;
        emit loggedIn(record.Rights, typedName);
        return;
    }
}

void LoginDialog::btExitClick() {
    if (state_.LoggedIn == 1) {
        // Back from a change of user: the logged-in user stays.
        Hide();
        return;
    }
    // The program ends only after this handler returns.
    emit exitRequested();
}

} // namespace vx
