// The login dialog: the first window created and so the application's main form.
#pragma once

#include "app/Form.h"

#include <memory>

namespace Ui {
class TfrmLogin;
}

namespace vx {

class TfrmPostgreSQL;

class TfrmLogin : public TForm {
    Q_OBJECT
public:
    TfrmLogin();
    ~TfrmLogin() override;

    void btEnterClick();
    void btExitClick();
    // key is a Qt key code; Enter, with any modifiers, tries the login. The key always goes on to
    // the edit.
    void edUserNameKeyDown(int key);
    void edPasswordKeyDown(int key);

    // The credential check: the first account in list order whose name hash and then password
    // hash match logs in. A failure changes nothing and says nothing.
    void TryLogin();

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TfrmLogin> ui;
};

extern TfrmLogin* frmLogin;

// Enables the main window's six guarded buttons by the Rights of CurrentUser, disables the rest.
void ApplyUserRights(TfrmPostgreSQL& window);

} // namespace vx
