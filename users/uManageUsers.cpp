#include "users/uManageUsers.h"

#include "ui_uManageUsers.h"

#include "users/uLogin.h"
#include "users/uUsers.h"
#include "window/uMainForm.h"

namespace vx {

TfrmManageUsers* frmManageUsers = nullptr;
TUserRecord* SelectedUser = nullptr;

TfrmManageUsers::TfrmManageUsers() : ui(std::make_unique<Ui::TfrmManageUsers>()) {
    ui->setupUi(this);
    ApplyDesign(53, 118, Frame::FixedCloseMinimize);
    connect(ui->lbUsers, &QListWidget::itemSelectionChanged, this,
            [this] { Application->Handle([this] { lbUsersSelectionChange(); }); });
    BindClick(ui->btAdd, this, &TfrmManageUsers::btAddClick);
    BindClick(ui->btChange, this, &TfrmManageUsers::btChangeClick);
    BindClick(ui->btDelete, this, &TfrmManageUsers::btDeleteClick);
    BindClick(ui->btExit, this, &TfrmManageUsers::btExitClick);
}

TfrmManageUsers::~TfrmManageUsers() = default;

void TfrmManageUsers::FormShow() {
    FillUsersList(); // the fields keep what they hold
}

void TfrmManageUsers::FormClose() {
    // Account changes reach the users file only here, also when the dialog was never shown.
    Users.SaveUsers();
}

namespace {

int SelectedIndex(const QListWidget& list) {
    const QList<QListWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? -1 : list.row(selected.front());
}

} // namespace

void TfrmManageUsers::lbUsersSelectionChange() {
    const int index = SelectedIndex(*ui->lbUsers);
    if (index < 0)
        return;
    SelectedUser = Users.UserAt(static_cast<std::uint32_t>(index));
    if (!SelectedUser)
        return;
    ui->edUserName->setText(QString::fromStdString(SelectedUser->Name));
    // Only the hash of a password exists, so the password edits are left as they are.
    ui->cbEditUsers->setChecked(SelectedUser->Rights & EditUsers);
    ui->cbEditData->setChecked(SelectedUser->Rights & EditData);
    ui->cbEditDBAndT->setChecked(SelectedUser->Rights & EditDBAndT);
}

bool TfrmManageUsers::InputIsValid() const {
    return !ui->edUserName->text().isEmpty() && !ui->edPassword->text().isEmpty() &&
           ui->edPassword->text() == ui->edPassword2->text();
}

std::int32_t TfrmManageUsers::RightsFromBoxes() const {
    return (ui->cbEditUsers->isChecked() ? EditUsers : 0) |
           (ui->cbEditData->isChecked() ? EditData : 0) |
           (ui->cbEditDBAndT->isChecked() ? EditDBAndT : 0);
}

void TfrmManageUsers::btAddClick() {
    if (!InputIsValid())
        return;
    const std::string name = ui->edUserName->text().toStdString();
    Users.AddUser(name, CredentialHash(name), CredentialHash(ui->edPassword->text().toStdString()),
                  RightsFromBoxes());
    ui->lbUsers->addItem(ui->edUserName->text()); // the selection stays where it was
    ClearUserFields(*this);
}

void TfrmManageUsers::btChangeClick() {
    if (SelectedIndex(*ui->lbUsers) < 0 || !SelectedUser || !InputIsValid())
        return;
    // The list line keeps the old name until the list is next filled; the main window's title
    // and buttons follow at the account's next login.
    SelectedUser->Name = ui->edUserName->text().toStdString();
    SelectedUser->NameCrc = CredentialHash(SelectedUser->Name);
    SelectedUser->PasswordCrc = CredentialHash(ui->edPassword->text().toStdString());
    SelectedUser->Rights = RightsFromBoxes();
}

void TfrmManageUsers::btDeleteClick() {
    const int index = SelectedIndex(*ui->lbUsers);
    if (index < 0)
        return;
    TUserRecord* record = Users.UserAt(static_cast<std::uint32_t>(index));
    if (!record)
        return;
    const bool loggedInAccount = record == CurrentUser;
    if (loggedInAccount) {
        // Logged out: hiding saves nothing, so the deletion reaches the file only when this
        // dialog is closed later.
        LoggedIn = 0;
        frmPostgreSQL->Hide();
        Hide();
        frmLogin->Show();
    }
    if (record == SelectedUser)
        SelectedUser = nullptr;
    Users.RemoveUser(record);
    if (loggedInAccount)
        CurrentUser = nullptr; // not read again before the next login sets it
    ClearUserFields(*this);
    FillUsersList();
}

void TfrmManageUsers::btExitClick() {
    Close();
}

void FillUsersList() {
    QListWidget& list = *frmManageUsers->ui->lbUsers;
    list.clear();
    const TUserRecord* record = Users.First;
    for (std::uint32_t i = 0; i < Users.Count && record; ++i, record = record->Next)
        list.addItem(QString::fromStdString(record->Name));
}

void ClearUserFields(TfrmManageUsers& dialog) {
    dialog.ui->edUserName->clear();
    dialog.ui->edPassword->clear();
    dialog.ui->edPassword2->clear();
    dialog.ui->cbEditUsers->setChecked(false);
    dialog.ui->cbEditData->setChecked(false);
    dialog.ui->cbEditDBAndT->setChecked(false);
}

} // namespace vx
