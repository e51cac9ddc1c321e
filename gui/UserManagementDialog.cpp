#include "gui/UserManagementDialog.h"

#include "ui_UserManagementDialog.h"

#include "gui/ProgramState.h"

namespace vx {

UserManagementDialog::UserManagementDialog(ProgramState& state)
    : ui(std::make_unique<Ui::UserManagementDialog>()), state_(state) {
    ui->setupUi(this);
    ApplyDesign(53, 118, Frame::FixedCloseMinimize);
    connect(ui->lbUsers, &QListWidget::itemSelectionChanged, this,
            [this] { Handle([this] { lbUsersSelectionChange(); }); });
    BindClick(ui->btAdd, &UserManagementDialog::btAddClick);
    BindClick(ui->btChange, &UserManagementDialog::btChangeClick);
    BindClick(ui->btDelete, &UserManagementDialog::btDeleteClick);
    BindClick(ui->btExit, &UserManagementDialog::btExitClick);
    BindKeys({Qt::Key_Escape}, ui->btExit);
}

UserManagementDialog::~UserManagementDialog() = default;

void UserManagementDialog::FormShow() {
    FillUsersList(); // the fields keep what they hold
}

void UserManagementDialog::FormClose() {
    // Account changes reach the users file only here, also when the dialog was never shown.
    state_.Users.SaveUsers();
}

namespace {

int SelectedIndex(const QListWidget& list) {
    const QList<QListWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? -1 : list.row(selected.front());
}

} // namespace

void UserManagementDialog::lbUsersSelectionChange() {
    const int index = SelectedIndex(*ui->lbUsers);
    if (index < 0)
        return;
    SelectedUser = state_.Users.UserAt(static_cast<std::uint32_t>(index));
    if (!SelectedUser)
        return;
    ui->edUserName->setText(QString::fromStdString(SelectedUser->Name));
    // Only the hash of a password exists, so the password edits are left as they are.
    ui->cbEditUsers->setChecked(SelectedUser->Rights & EditUsers);
    ui->cbEditData->setChecked(SelectedUser->Rights & EditData);
    ui->cbEditDBAndT->setChecked(SelectedUser->Rights & EditDBAndT);
}

bool UserManagementDialog::InputIsValid() const {
    return !ui->edUserName->text().isEmpty() && !ui->edPassword->text().isEmpty() &&
           ui->edPassword->text() == ui->edPassword2->text();
}

std::int32_t UserManagementDialog::RightsFromBoxes() const {
    return (ui->cbEditUsers->isChecked() ? EditUsers : 0) |
           (ui->cbEditData->isChecked() ? EditData : 0) |
           (ui->cbEditDBAndT->isChecked() ? EditDBAndT : 0);
}

void UserManagementDialog::btAddClick() {
    if (!InputIsValid())
        return;
    const std::string name = ui->edUserName->text().toStdString();
    state_.Users.AddUser(name, CredentialHash(name),
                         CredentialHash(ui->edPassword->text().toStdString()), RightsFromBoxes());
    ui->lbUsers->addItem(ui->edUserName->text()); // the selection stays where it was
    ClearUserFields();
}

void UserManagementDialog::btChangeClick() {
    if (SelectedIndex(*ui->lbUsers) < 0 || !SelectedUser || !InputIsValid())
        return;
    // The list line keeps the old name until the list is next filled; the main window's title
    // and buttons follow at the account's next login.
    SelectedUser->Name = ui->edUserName->text().toStdString();
    SelectedUser->NameCrc = CredentialHash(SelectedUser->Name);
    SelectedUser->PasswordCrc = CredentialHash(ui->edPassword->text().toStdString());
    SelectedUser->Rights = RightsFromBoxes();
}

void UserManagementDialog::btDeleteClick() {
    const int index = SelectedIndex(*ui->lbUsers);
    if (index < 0)
        return;
    UserRecord* record = state_.Users.UserAt(static_cast<std::uint32_t>(index));
    if (!record)
        return;
    const bool loggedInAccount = record == state_.CurrentUser;
    if (loggedInAccount) {
        // Logged out: hiding saves nothing, so the deletion reaches the file only when this
        // dialog is closed later.
        state_.LoggedIn = 0;
        Hide();
        emit loggedOut();
    }
    if (record == SelectedUser)
        SelectedUser = nullptr;
    state_.Users.RemoveUser(record);
    if (loggedInAccount)
        state_.CurrentUser = nullptr; // not read again before the next login sets it
    ClearUserFields();
    FillUsersList();
}

void UserManagementDialog::btExitClick() {
    Close();
}

void UserManagementDialog::FillUsersList() {
    QListWidget& list = *ui->lbUsers;
    list.clear();
    for (const UserRecord& record : state_.Users.Records())
        list.addItem(QString::fromStdString(record.Name));
}

void UserManagementDialog::ClearUserFields() {
    ui->edUserName->clear();
    ui->edPassword->clear();
    ui->edPassword2->clear();
    ui->cbEditUsers->setChecked(false);
    ui->cbEditData->setChecked(false);
    ui->cbEditDBAndT->setChecked(false);
}

} // namespace vx
