/*
 * Checks a typed name and password against the loaded user list and opens the main window with
 * that user's rights. FormCreate fills Users, which TryLogin then searches by hash; the button and
 * Enter in either edit both lead there. A match sets CurrentUser and LoggedIn, and LoggedIn later
 * decides whether the exit button just hides this window or closes all four.
 */
#include "users/uLogin.h"

#include "ui_uLogin.h"
#include "ui_uMainForm.h"

#include "users/uManageUsers.h"
#include "users/uUsers.h"
#include "window/uMainForm.h"
#include "window/uRowEditForm.h"

#include <QKeyEvent>

namespace vx {

TfrmLogin* frmLogin = nullptr;

TfrmLogin::TfrmLogin() : ui(std::make_unique<Ui::TfrmLogin>()) {
    ui->setupUi(this);
    ApplyDesign(253, 220, Frame::FixedNoBorderIcons);
    BindClick(ui->btEnter, this, &TfrmLogin::btEnterClick);
    BindClick(ui->btExit, this, &TfrmLogin::btExitClick);
    // Key presses go to the edit that has the focus, so the form filters both edits to see Enter.
    ui->edUserName->installEventFilter(this);
    ui->edPassword->installEventFilter(this);
}

TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::FormCreate() {
    LoggedIn = 0;
    Users.LoadUsers();
}

void TfrmLogin::FormShow() {
    // Either pointer may still be null when this window is shown.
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

bool TfrmLogin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == ui->edUserName)
            Application->Handle([&] { edUserNameKeyDown(key); });
        else if (watched == ui->edPassword)
            Application->Handle([&] { edPasswordKeyDown(key); });
    }
    // The event is passed on after the handler, so the edits still receive their keys.
    return TForm::eventFilter(watched, event);
}

void TfrmLogin::edUserNameKeyDown(int key) {
    if (IsEnterKey(key))
        TryLogin();
}

void TfrmLogin::edPasswordKeyDown(int key) {
    if (IsEnterKey(key))
        TryLogin();
}

void TfrmLogin::btEnterClick() {
    TryLogin();
}

void TfrmLogin::TryLogin() {
    const QString typedName = ui->edUserName->text();
    const std::uint32_t nameCrc = CredentialHash(typedName.toStdString());
    const std::uint32_t passwordCrc = CredentialHash(ui->edPassword->text().toStdString());
    TUserRecord* record = Users.First;
    // Stops at Count or at the end of the chain, whichever comes first. Without a match nothing
    // changes and the window stays open.
    for (std::uint32_t i = 0; i < Users.Count && record; ++i, record = record->Next) {
        // Both hashes must match in the same record; among duplicates the first wins.
        if (record->NameCrc != nameCrc || record->PasswordCrc != passwordCrc)
            continue;
        LoggedIn = 1;
        Hide();
        // Must precede ApplyUserRights, which reads the rights through CurrentUser.
        CurrentUser = record;
        ApplyUserRights(*frmPostgreSQL);
        SetMainWindowTitle(*frmPostgreSQL, typedName);
        frmPostgreSQL->Show();
        return;
    }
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

// CurrentUser must be set. Each button is switched on or off, so a change of user also withdraws
// the previous user's rights: EditData alone enables just the three row buttons.
void ApplyUserRights(TfrmPostgreSQL& window) {
    const std::int32_t rights = CurrentUser->Rights;
    Ui::TfrmPostgreSQL& controls = window.Controls();
    controls.btUsersManagement->setEnabled(rights & EditUsers);
    controls.btDelRow->setEnabled(rights & EditData);
    controls.btAddRow->setEnabled(rights & EditData);
    controls.btEditRow->setEnabled(rights & EditData);
    controls.btCDBAndT->setEnabled(rights & EditDBAndT);
    controls.btDDBAndT->setEnabled(rights & EditDBAndT);
}

} // namespace vx
