#include "users/uManageUsers.h"

#include "ui_uManageUsers.h"

#include "users/uUsers.h"

namespace vx {

TfrmManageUsers* frmManageUsers = nullptr;

TfrmManageUsers::TfrmManageUsers() : ui(std::make_unique<Ui::TfrmManageUsers>()) {
    ui->setupUi(this);
    ApplyDesign(53, 118, Frame::FixedCloseMinimize);
}

TfrmManageUsers::~TfrmManageUsers() = default;

void TfrmManageUsers::FormClose() {
    // Account changes reach the users file only here, also when the dialog was never shown.
    Users.SaveUsers();
}

} // namespace vx
