#include "users/uLogin.h"

#include "ui_uLogin.h"

#include "users/uManageUsers.h"
#include "users/uUsers.h"
#include "window/uMainForm.h"
#include "window/uRowEditForm.h"

namespace vx {

TfrmLogin* frmLogin = nullptr;

TfrmLogin::TfrmLogin() : ui(std::make_unique<Ui::TfrmLogin>()) {
    ui->setupUi(this);
    // No border icons at all: the dialog is left through its buttons only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(size());
    ApplyDesign(253, 220);
    BindClick(ui->btExit, this, &TfrmLogin::btExitClick);
}

TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::FormCreate() {
    LoggedIn = 0;
}

void TfrmLogin::FormShow() {
    if (frmManageUsers)
        frmManageUsers->Hide();
    if (frmRowEdit)
        frmRowEdit->Hide();
    ui->edUserName->setText(QString());
    ui->edPassword->setText(QString());
}

void TfrmLogin::FormClose() {
    // Nothing of its own: closing the main form ends the program.
}

void TfrmLogin::btExitClick() {
    if (LoggedIn == 1) {
        // Back from a change of user: the logged-in user stays.
        Hide();
        return;
    }
    // Every close handler runs, also for windows never shown, so each saves what it owns. The
    // program ends only after this handler returns.
    frmPostgreSQL->Close();
    frmManageUsers->Close();
    frmRowEdit->Close();
    Close();
}

} // namespace vx
