#include "window/uMainForm.h"

#include "ui_uMainForm.h"

#include "app/Title.h"
#include "db/uClientsDB.h"
#include "users/uLogin.h"

namespace vx {

TfrmPostgreSQL* frmPostgreSQL = nullptr;

TfrmPostgreSQL::TfrmPostgreSQL() : ui(std::make_unique<Ui::TfrmPostgreSQL>()) {
    ui->setupUi(this);
    ApplyDesign(86, 123, Frame::Resizable);
    BindClick(ui->btChangeUser, this, &TfrmPostgreSQL::btChangeUserClick);
    BindClick(ui->btExit, this, &TfrmPostgreSQL::btExitClick);
}

TfrmPostgreSQL::~TfrmPostgreSQL() = default;

void TfrmPostgreSQL::FormClose() {
    // The login dialog is the main form: closing it ends the program once this handler returns.
    frmLogin->Close();
}

void TfrmPostgreSQL::btChangeUserClick() {
    // Not modal: this window stays shown and usable behind the login dialog.
    frmLogin->Show();
}

void TfrmPostgreSQL::btExitClick() {
    Close();
}

void SetMainWindowTitle(TfrmPostgreSQL& window, const QString& userName) {
    window.setWindowTitle(
        QString::fromStdString(MainWindowTitle(userName.toStdString(), DBConnection.DBState)));
}

} // namespace vx
